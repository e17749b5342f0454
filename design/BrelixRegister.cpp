/*
 * Registers the report component with the designer and implements its component editor along with
 * the template routines that the property editors share. The editor's three verbs follow the base
 * editor's verbs, and ExecuteVerb turns their exceptions into message boxes. Template lookup
 * resolves a Template name, writes a stored template to a temporary file, or else climbs
 * MasterList to the reports naming this one as sub-report. TDesignTemplateFile wraps that lookup
 * and removes the temporary file when destroyed. ConfirmFreeStoredTemplate asks the user before a
 * stored template is freed, and TProjectFolderScope swaps the program folder for the length of a
 * scope.
 */
#include "design/BrelixRegister.h"

#include <QDir>
#include <QTemporaryFile>
#include <algorithm>
#include <filesystem>

#include "design/BrelixBandsProperty.h"
#include "design/BrelixCreateTemplate.h"
#include "design/BrelixPreview.h"
#include "design/BrelixPropertyEditors.h"
#include "design/BrelixTemplEditor.h"
#include "design/spreadsheet_app.h"
#include "platform/design_registry.h"
#include "platform/files.h"
#include "platform/text.h"
#include "runtime/Brelix.h"
#include "runtime/BrelixConsts.h"
#include "xlsx/workbook.h"
#include "xlsx/worksheet.h"

namespace brelix {

namespace {

namespace fs = std::filesystem;
namespace pf = brelix::platform;
using namespace BrelixConsts;

// These are offsets past the base editor's verbs, and kVerbCount is how many verbs this editor
// adds.
enum Verb { kTemplateVerb = 0, kPreviewVerb = 1, kCreateTemplateVerb = 2, kVerbCount = 3 };

bool IsTemplateFile(const fs::path& file) {
  std::error_code ignored;
  // Any regular file counts; a missing path or a file system error gives false instead of
  // throwing.
  return fs::is_regular_file(file, ignored);
}

void RemoveQuietly(const std::string& file) {
  std::error_code ignored;
  if (!file.empty()) fs::remove(file, ignored);
}

// A new temporary workbook file name in the temporary folder; the file exists and is empty.
std::string NewTemporaryWorkbook() {
  // QTemporaryFile replaces XXXXXX with a unique part and creates the file on open. Auto-remove is
  // off so that the file outlives the object and its name can be returned.
  QTemporaryFile file(QDir::temp().filePath("BrelixTemplate-XXXXXX.xlsx"));
  file.setAutoRemove(false);
  if (!file.open()) throw std::runtime_error("Cannot create a file in " + QDir::tempPath().toStdString());
  return file.fileName().toStdString();
}

// Hands the template file to the user's spreadsheet application, opened on the sheet named
// sheet. A read-only template is handed over as a copy; otherwise the file itself, its active
// sheet set to that sheet first when it differs.
void HandOverTemplate(const std::string& file, const std::string& sheet, bool read_only) {
  auto book = xlsx::Workbook::Open(file);
  bool activated = false;
  if (!pf::Trim(sheet).empty()) {
    for (int i = 0; i < book->SheetCount(); ++i) {
      // The sheet must have cells and is matched case-insensitively against the trimmed name; a
      // blank or unmatched name leaves the active sheet as it is.
      if (!book->Sheet(i).HasCells() || !pf::SameText(book->Sheet(i).Name(), pf::Trim(sheet))) continue;
      if (book->ActiveSheet() != i) {
        book->SetActiveSheet(i);
        activated = true;
      }
      break;
    }
  }
  std::string target = file;
  // A read-only template is saved to a new temporary workbook and that copy is opened. Otherwise
  // the file is written back only when the active sheet changed.
  if (read_only) {
    target = NewTemporaryWorkbook();
    book->Save(target);
  } else if (activated) {
    book->Save(file);
  }
  if (!design::OpenInSpreadsheetApplication(QString::fromStdString(target))) {
    // When no application opens the file, only a temporary copy is removed; the template file
    // itself is not deleted here.
    if (target != file) RemoveQuietly(target);
    pf::ShowMessageBox(BrelixFormat(MsgNoExcel, "No spreadsheet application was found; set BRELIX_SPREADSHEET to one"),
                       pf::MessageBoxKind::Error);
  }
}

}  // namespace

// ---- Registration --------------------------------------------------------------------------------

void Register() {
  using pf::PropertyType;
  pf::RegisterComponents("Brelix", {&TBrelix::StaticClass()});
  // Each editor is bound by property type, owning class and property name, and the bands
  // collection editor is registered by its object type with a null class and an empty name.
  pf::RegisterPropertyEditor({PropertyType::Object, &TBrelixBands::StaticClass()}, nullptr, "",
                             pf::MakePropertyEditorFactory<TBrelixBandsProperty>());
  pf::RegisterPropertyEditor({PropertyType::String}, &TBrelixBand::StaticClass(), "Range",
                             pf::MakePropertyEditorFactory<TBrelixRangeProperty>());
  pf::RegisterPropertyEditor({PropertyType::String}, &TBrelixGroupHeaderBand::StaticClass(), "FieldName",
                             pf::MakePropertyEditorFactory<TBrelixDataSetFieldProperty>());
  pf::RegisterPropertyEditor({PropertyType::String}, &TBrelixGroupHeaderBand::StaticClass(), "FooterBand",
                             pf::MakePropertyEditorFactory<TBrelixFooterBandProperty>());
  pf::RegisterPropertyEditor({PropertyType::Boolean}, &TBrelix::StaticClass(), "StoreInDFM",
                             pf::MakePropertyEditorFactory<TBrelixStoreInDFMProperty>());
  pf::RegisterPropertyEditor({PropertyType::String}, &TBrelix::StaticClass(), "Template",
                             pf::MakePropertyEditorFactory<TBrelixTemplateProperty>());
  pf::RegisterPropertyEditor({PropertyType::String}, &TBrelix::StaticClass(), "TemplSheet",
                             pf::MakePropertyEditorFactory<TBrelixWorksheetProperty>());
  pf::RegisterPropertyEditor({PropertyType::Component, &TBrelix::StaticClass()}, &TBrelix::StaticClass(), "SubReport",
                             pf::MakePropertyEditorFactory<TBrelixSubReportProperty>());
  pf::RegisterComponentEditor(TBrelix::StaticClass(), pf::MakeComponentEditorFactory<TBrelixEditor>());
}

// ---- The component editor --------------------------------------------------------------------------

TBrelix& TBrelixEditor::Report() const { return dynamic_cast<TBrelix&>(GetComponent()); }

// The base editor's verbs come first, so this editor's verbs take indices base through base+2.
int TBrelixEditor::GetVerbCount() const { return ComponentEditor::GetVerbCount() + kVerbCount; }

std::string TBrelixEditor::GetVerb(int index) const {
  const int base = ComponentEditor::GetVerbCount();
  if (index < base) return ComponentEditor::GetVerb(index);
  // With 2 base verbs, index 3 gives 3 - 2 = 1, which is Preview...; an index past the last verb
  // reaches BadVerb.
  switch (index - base) {
    case kTemplateVerb: return "Template...";
    case kPreviewVerb: return "Preview...";
    case kCreateTemplateVerb: return "Create Template...";
  }
  BadVerb(index);
}

void TBrelixEditor::ExecuteVerb(int index) {
  const int base = ComponentEditor::GetVerbCount();
  if (index < base) return ComponentEditor::ExecuteVerb(index);
  // Exceptions from the three verbs become message boxes, while base verbs run outside this try.
  try {
    switch (index - base) {
      case kTemplateVerb: return ShowTemplate();
      case kPreviewVerb: return ShowPreview();
      case kCreateTemplateVerb: return CreateTemplate();
    }
  } catch (const std::exception& e) {
    pf::ShowMessageBox(e.what(), pf::MessageBoxKind::Error);
    return;
  }
  BadVerb(index);
}

void TBrelixEditor::PrepareItem(int index, pf::MenuItem& item) const {
  const int base = ComponentEditor::GetVerbCount();
  ComponentEditor::PrepareItem(index, item);
  if (index < base) return;
  // HasTempl runs in probe mode, so building the menu writes no temporary file.
  if (index - base == kTemplateVerb) item.enabled = Report().StoreInDFM() || HasTempl();
  if (index - base == kPreviewVerb) item.enabled = HasTempl();
}

bool TBrelixEditor::HasTempl() const {
  std::vector<const TBrelix*> visited;
  std::string file;
  const TBrelix* owner = nullptr;
  FindTemplateFile(GetDesigner(), &Report(), visited, file, owner, true);
  return !file.empty();
}

void TBrelixEditor::ShowTemplate() {
  TBrelix& report = Report();
  TDesignTemplateFile templ(GetDesigner(), report);
  const std::string& file = templ.FileName();
  // The owner may be a master report whose template was found. It is cast from const because its
  // stored template is replaced below.
  auto& owner = const_cast<TBrelix&>(templ.Owner());
  if (owner.StoreInDFM()) {
    std::string result;
    try {
      // The stored template is edited from its temporary copy. An empty result means nothing was
      // saved and the owner keeps its template; a result file is loaded back into the owner.
      BrelixEditStoredTemplate(file, report.TemplSheet(), result);
      if (result.empty()) return;
      owner.LoadStoredTemplateFromFile(result);
    } catch (const std::exception& e) {
      // The result file is removed whether loading succeeded or failed, and the temporary copy
      // goes when templ is destroyed.
      RemoveQuietly(result);
      pf::ShowMessageBox(BrelixFormat(MsgReg7, file, e.what()), pf::MessageBoxKind::Error);
      return;
    }
    RemoveQuietly(result);
    GetDesigner().Modified();
  } else if (!file.empty()) {
    try {
      // The report's own StoreInDFM is passed as read_only, so a storing report that draws on a
      // master's file hands over a copy and the master's file stays unchanged.
      HandOverTemplate(file, report.TemplSheet(), report.StoreInDFM());
    } catch (const std::exception& e) {
      pf::ShowMessageBox(BrelixFormat(MsgReg5, file, e.what()), pf::MessageBoxKind::Error);
    }
  }
}

void TBrelixEditor::ShowPreview() {
  if (!HasTempl()) return;
  TBrelix& report = Report();
  // While folder lives, the run's relative names resolve against the design folder.
  const TProjectFolderScope folder(GetDesigner());
  // A storing report runs on its own stored template; otherwise the run uses the file found for
  // the report or a master.
  if (report.StoreInDFM()) {
    report.Show();
  } else {
    const TDesignTemplateFile templ(GetDesigner(), report);
    report.ShowOnTemplate(templ.FileName(), {});
  }
  // A failed run has shown its message and left no report (unless it kept the partial one).
  if (!report.ReportFile().empty()) BrelixShowPreviewWindow(report.ReportFile(), report.GetNamePath());
}

void TBrelixEditor::CreateTemplate() { BrelixShowCreateTemplate(Report()); }

// ---- Shared routines ---------------------------------------------------------------------------------

std::string ProjectDirectory(const pf::Designer& Designer) { return Designer.ProjectDirectory(); }

std::string ResolveTemplateFileName(const pf::Designer& Designer, const std::string& FileName) {
  // An absolute name is checked untrimmed. A relative one is trimmed and joined to the project
  // directory, which ends with a separator: " \t.xlsx " with the directory "/proj/" becomes
  // "/proj/t.xlsx".
  if (fs::path(FileName).is_absolute()) return IsTemplateFile(FileName) ? FileName : std::string();
  std::string name = pf::Trim(FileName);
  if (name.empty()) return {};
  if (name.front() == '\\') name.erase(0, 1);
  const std::string file = ProjectDirectory(Designer) + name;
  return IsTemplateFile(file) ? file : std::string();
}

void FindTemplateFile(const pf::Designer& Designer, const TBrelix* Report, std::vector<const TBrelix*>& Visited,
                      std::string& FileName, const TBrelix*& Owner, bool Probe) {
  // The report joins Visited before the null check, and FileName is cleared on entry so that a
  // fruitless branch returns empty.
  Visited.push_back(Report);
  FileName.clear();
  if (!Report) return;
  // A Template naming no existing file ends the search with an empty name. Masters are searched
  // only when the report has neither a Template nor a stored template to use.
  if (!Report->StoreInDFM() && !pf::Trim(Report->Template()).empty()) {
    FileName = ResolveTemplateFileName(Designer, Report->Template());
    Owner = Report;
  } else if (Report->StoreInDFM() && Report->HasStoredTempl()) {
    // In probe mode "-" only marks that a stored template exists, and no file is written.
    FileName = Probe ? std::string("-") : Report->SaveStoredTemplateToTmpFile();
    Owner = Report;
  } else {
    for (const TBrelix* master : Report->MasterList()) {
      if (std::find(Visited.begin(), Visited.end(), master) != Visited.end()) continue;
      FindTemplateFile(Designer, master, Visited, FileName, Owner, Probe);
      // The first master that yields a file wins, searched depth first.
      if (!FileName.empty()) return;
    }
  }
}

void GetDesignTemplateFile(const pf::Designer& Designer, const TBrelix& Report, const TBrelix*& Owner,
                           std::string& FileName) {
  std::vector<const TBrelix*> visited;
  FindTemplateFile(Designer, &Report, visited, FileName, Owner, false);
}

bool ConfirmFreeStoredTemplate(TBrelix& Report) {
  if (!Report.HasStoredTempl()) return true;
  const pf::MessageResult answer =
      pf::MessageBox(MsgReg0, pf::MessageBoxKind::Confirmation, pf::MessageButtons::YesNoCancel);
  // Yes saves to a chosen file, No saves to a temporary file and Cancel keeps the template. A
  // cancelled save dialog or a failed save also keeps it and returns true.
  if (answer == pf::MessageResult::Yes) {
    pf::FileDialogOptions options;
    options.filters = TemplateFileFilters();
    options.default_extension = TemplateFileExtension;
    const auto chosen = pf::SaveFileDialog(options);
    if (!chosen) return true;
    const std::string file = chosen->string();
    try {
      Report.SaveStoredTemplateToFile(file);
    } catch (const std::exception& e) {
      pf::ShowMessageBox(BrelixFormat(MsgReg1, file, e.what()), pf::MessageBoxKind::Error);
      return true;
    }
    // The sheet name is read before freeing and set again after SetTemplate, so the same sheet
    // stays selected on the new file.
    const std::string sheet = Report.TemplSheet();
    Report.FreeStoredTemplate();
    Report.SetTemplate(file);
    Report.SetTemplSheet(sheet);
    return false;
  }
  if (answer == pf::MessageResult::No) {
    std::string file;
    try {
      file = Report.SaveStoredTemplateToTmpFile();
    } catch (const std::exception& e) {
      pf::ShowMessageBox(BrelixFormat(MsgReg3, e.what()), pf::MessageBoxKind::Error);
      return true;
    }
    // The user is told the temporary file's name before the template is freed, and TemplSheet is
    // cleared since no template remains.
    pf::ShowMessageBox(BrelixFormat(MsgReg4, file), pf::MessageBoxKind::Information);
    Report.FreeStoredTemplate();
    Report.SetTemplSheet({});
    return false;
  }
  return true;
}

std::vector<pf::FileFilter> TemplateFileFilters() {
  // These filters serve both the open dialog of the Template property and the save dialog here.
  return {{"Workbooks (*.xlsx, *.xlsm, *.xltx)", "*.xlsx *.xlsm *.xltx"}};
}

TDesignTemplateFile::TDesignTemplateFile(const pf::Designer& designer, const TBrelix& report) {
  GetDesignTemplateFile(designer, report, owner_, file_name_);
  // When nothing is found, owner_ is the report itself, so Owner has a report to return.
  if (file_name_.empty()) owner_ = &report;
  // Only a file written from a stored template is temporary, so a Template file of the report or a
  // master is not removed.
  temporary_ = !file_name_.empty() && owner_->StoreInDFM();
}

TDesignTemplateFile::~TDesignTemplateFile() {
  if (temporary_) RemoveQuietly(file_name_);
}

std::vector<std::string> BrelixWorksheetNames(const std::string& file_name) {
  auto book = xlsx::Workbook::Open(file_name);
  std::vector<std::string> names;
  for (int i = 0; i < book->SheetCount(); ++i)
    if (book->Sheet(i).HasCells()) names.push_back(book->Sheet(i).Name());
  return names;
}

TProjectFolderScope::TProjectFolderScope(const pf::Designer& designer) : previous_(pf::ProgramFolder()) {
  // ProjectDirectory ends with a separator, so parent_path drops just that: "/proj/" gives
  // "/proj".
  pf::SetProgramFolder(fs::path(ProjectDirectory(designer)).parent_path());
}

// The previous folder is restored on destruction, also when the scope ends through an exception.
TProjectFolderScope::~TProjectFolderScope() { pf::SetProgramFolder(previous_); }

}  // namespace brelix

// extern "C" with default visibility exports an unmangled name that the host can look up when it
// loads the plug-in.
extern "C" __attribute__((visibility("default"))) void BrelixRegisterPlugin() { brelix::Register(); }
