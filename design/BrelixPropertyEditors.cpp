/*
 * Implements the object inspector editors for the report component and its bands. Each editor
 * reads its selection through GetComponent and PropCount, casts it to a report or band, and does
 * nothing for a component that fails the cast. Template lookups go through the shared routines of
 * the registration code, and TDesignTemplateFile supplies a file for a stored template for as long
 * as it lives. Steps that may throw are wrapped so that the error becomes a message box instead of
 * leaving the inspector. The sub-report editor fills a mutable candidate list through a callback
 * and prunes it before offering names.
 */
#include "design/BrelixPropertyEditors.h"

#include <algorithm>

#include "design/BrelixRegister.h"
#include "design/BrelixTemplEditor.h"
#include "platform/design_host.h"
#include "platform/text.h"
#include "runtime/Brelix.h"
#include "runtime/BrelixBand.h"
#include "runtime/BrelixConsts.h"

namespace brelix {

namespace {

namespace pf = brelix::platform;
using namespace BrelixConsts;
using Attr = pf::PropertyAttribute;

// Design-time code shows a failure and goes on.
template <class F>
void Guarded(F&& action) {
  // Only std::exception is caught; the action stops at the throw and its text is shown.
  try {
    action();
  } catch (const std::exception& e) {
    pf::ShowMessageBox(e.what(), pf::MessageBoxKind::Error);
  }
}

}  // namespace

// ---- Template ------------------------------------------------------------------------------------

pf::PropertyAttributes TBrelixTemplateProperty::GetAttributes() const {
  return {Attr::Dialog, Attr::MultiSelect, Attr::Revertable};
}

std::string TBrelixTemplateProperty::GetFileExtension() const { return TemplateFileExtension; }

std::vector<pf::FileFilter> TBrelixTemplateProperty::GetFilter() const { return TemplateFileFilters(); }

void TBrelixTemplateProperty::Edit() {
  pf::FileDialogOptions options;
  options.file_name = GetValue();
  options.default_extension = GetFileExtension();
  options.filters = GetFilter();
  options.must_exist = true;
  // A cancelled dialog does nothing, and a chosen file goes through SetValue, so it passes the
  // same checks as typed text.
  if (const auto chosen = pf::OpenFileDialog(options)) Guarded([&] { SetValue(chosen->string()); });
}

void TBrelixTemplateProperty::SetValue(const std::string& Value) {
  const std::string resolved = ResolveTemplateFileName(GetDesigner(), Value);
  const std::string trimmed = pf::Trim(Value);
  // The current name in other letters names no file on a case-sensitive file system, yet
  // changes nothing.
  bool unchanged = true;
  // The selection counts as unchanged only when every selected component is a report whose trimmed
  // Template matches case-insensitively; an empty selection stays unchanged and returns.
  for (std::size_t i = 0; i < PropCount(); ++i) {
    const auto* report = dynamic_cast<const TBrelix*>(&GetComponent(i));
    unchanged = unchanged && report && pf::SameText(pf::Trim(report->Template()), trimmed);
  }
  if (unchanged) return;
  // A non-blank name that resolves to no existing file is refused for the whole selection, while a
  // blank name passes and clears Template.
  if (!trimmed.empty() && resolved.empty()) {
    pf::ShowMessageBox(BrelixFormat(MsgReg2, Value), pf::MessageBoxKind::Error);
    return;
  }
  for (std::size_t i = 0; i < PropCount(); ++i) {
    auto* report = dynamic_cast<TBrelix*>(&GetComponent(i));
    // Reports already on this name are skipped. A report with a stored template is left alone when
    // ConfirmFreeStoredTemplate returns true; otherwise it gets Value, which replaces any file
    // name that function just set.
    if (!report || pf::SameText(pf::Trim(report->Template()), trimmed)) continue;
    if (report->HasStoredTempl() && ConfirmFreeStoredTemplate(*report)) continue;
    report->SetTemplate(Value);
    // The designer is marked modified once for each changed report.
    GetDesigner().Modified();
  }
}

// ---- TemplSheet --------------------------------------------------------------------------------------

pf::PropertyAttributes TBrelixWorksheetProperty::GetAttributes() const { return {Attr::ValueList, Attr::Revertable}; }

void TBrelixWorksheetProperty::GetValues(const pf::NameProc& Proc) const {
  const auto* report = dynamic_cast<const TBrelix*>(&GetComponent(0));
  if (!report) return;
  // For a stored template this writes a temporary file, which is removed when templ goes out of
  // scope after the names are read.
  const TDesignTemplateFile templ(GetDesigner(), *report);
  // When neither the report nor any master yields a template, the list is empty.
  if (templ.FileName().empty()) return;
  std::vector<std::string> names;
  try {
    names = BrelixWorksheetNames(templ.FileName());
  } catch (const std::exception& e) {
    pf::ShowMessageBox(BrelixFormat(MsgReg5, templ.FileName(), e.what()), pf::MessageBoxKind::Error);
    return;
  }
  for (const std::string& name : names) Proc(name);
}

// ---- Range ---------------------------------------------------------------------------------------------

pf::PropertyAttributes TBrelixRangeProperty::GetAttributes() const { return {Attr::Dialog, Attr::Revertable}; }

void TBrelixRangeProperty::Edit() {
  const auto* band = dynamic_cast<const TBrelixBand*>(&GetComponent(0));
  // The report is reached through the band's collection, so a band outside any collection opens
  // nothing.
  TBrelix* report = band && band->Bands() ? band->Bands()->Report() : nullptr;
  if (!report) return;
  Guarded([&] {
    const TDesignTemplateFile templ(GetDesigner(), *report);
    std::string range = GetValue();
    // range starts as the current value and is updated in place; the property is set only when the
    // call returns true.
    if (BrelixGetRangePropVal(templ.FileName(), report->TemplSheet(), range, &report->Bands())) SetStrValue(range);
  });
}

// ---- FieldName -------------------------------------------------------------------------------------------

void TBrelixDataSetFieldProperty::GetValueList(std::vector<std::string>& List) const {
  // The form's relative names (a database file) are relative to the form's folder.
  const TProjectFolderScope folder(GetDesigner());
  // The scope object above stays alive across this call, so the program folder is the design
  // folder while the dataset is opened.
  Guarded([&] { DataSetFieldProperty::GetValueList(List); });
}

// ---- FooterBand -------------------------------------------------------------------------------------------

pf::PropertyAttributes TBrelixFooterBandProperty::GetAttributes() const {
  return {Attr::ValueList, Attr::Revertable};
}

void TBrelixFooterBandProperty::GetValues(const pf::NameProc& Proc) const {
  // Component 0 is the header band being edited, and only its own collection's bands are offered.
  const auto* header = dynamic_cast<const TBrelixBand*>(&GetComponent(0));
  if (!header || !header->Bands()) return;
  const TBrelixBands& bands = *header->Bands();
  for (int i = 0; i < bands.Count(); ++i) {
    const TBrelixBand& band = bands.Items(i);
    if (band.BandType() != brxbtGroupFooter) continue;
    const std::string name = band.DisplayName();
    // The name is cut at the first " - ", so "GroupFooter2 - x" is offered as "GroupFooter2";
    // without that separator find returns npos and the whole name is offered.
    Proc(name.substr(0, name.find(" - ")));
  }
}

// ---- StoreInDFM ------------------------------------------------------------------------------------------

void TBrelixStoreInDFMProperty::SetValue(const std::string& Value) {
  bool store = false;
  // Value is trimmed and compared case-insensitively, so " true " counts as True; any other text
  // goes to InvalidValue.
  if (pf::SameText(pf::Trim(Value), "True")) store = true;
  else if (!pf::SameText(pf::Trim(Value), "False")) InvalidValue(Value, "expected False or True");
  for (std::size_t i = 0; i < PropCount(); ++i) {
    auto* report = dynamic_cast<TBrelix*>(&GetComponent(i));
    // Non-reports and reports already in the requested state are skipped.
    if (!report || report->StoreInDFM() == store) continue;
    if (store) {
      const std::string file = ResolveTemplateFileName(GetDesigner(), report->Template());
      // A Template that names no existing file is cleared before the switch is set.
      if (file.empty()) {
        report->SetTemplate({});
      } else {
        try {
          report->LoadStoredTemplateFromFile(file);
        } catch (const std::exception& e) {
          pf::ShowMessageBox(BrelixFormat(MsgReg6, file, e.what()), pf::MessageBoxKind::Error);
          // A failed load leaves that report's StoreInDFM unchanged and skips Modified.
          continue;
        }
      }
      report->SetStoreInDFM(true);
    } else if (report->HasStoredTempl()) {
      // On this path only ConfirmFreeStoredTemplate acts, and StoreInDFM itself is not changed.
      ConfirmFreeStoredTemplate(*report);
    } else {
      report->SetStoreInDFM(false);
    }
    GetDesigner().Modified();
  }
}

// ---- SubReport -------------------------------------------------------------------------------------------

void TBrelixSubReportProperty::GetValues(const pf::NameProc& Proc) const {
  // candidates_ is refilled on every call: the base class reports the form's component names
  // through GetValuesProc, then DropCycle prunes them.
  candidates_.clear();
  ComponentProperty::GetValues([this](const std::string& name) { GetValuesProc(name); });
  DropCycle();
  // The list is moved out and the member cleared before Proc runs, so no report pointers stay in
  // the editor between calls.
  const std::vector<Candidate> offered = std::move(candidates_);
  candidates_.clear();
  for (const Candidate& c : offered) Proc(c.name);
}

void TBrelixSubReportProperty::GetValuesProc(const std::string& Name) const {
  if (Name.empty()) return;
  // Blank names and components that are not reports are dropped.
  if (auto* report = dynamic_cast<TBrelix*>(GetDesigner().GetComponent(Name))) candidates_.push_back({Name, report});
}

void TBrelixSubReportProperty::DropCycle() const {
  // The walk starts from the selected reports and grows with each report's MasterList, so it ends
  // up holding every report that reaches the selection through sub-report links.
  std::vector<const TBrelix*> work;
  for (std::size_t i = 0; i < PropCount(); ++i)
    if (auto* report = dynamic_cast<const TBrelix*>(&GetComponent(i))) work.push_back(report);
  // Entries appended while the list is walked are walked too.
  for (std::size_t i = 0; i < work.size(); ++i) {
    const TBrelix* report = work[i];
    // Each walked report leaves the candidates. If B's SubReport is A, then B is in A's MasterList
    // and is dropped, because making B the sub-report of A would close a cycle.
    std::erase_if(candidates_, [&](const Candidate& c) { return c.report == report; });
    for (const TBrelix* master : report->MasterList())
      if (std::find(work.begin(), work.end(), master) == work.end()) work.push_back(master);
  }
}

}  // namespace brelix
