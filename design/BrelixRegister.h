#pragma once
// The plug-in's registration and the report component's editor.
//
// Register puts the report component on the palette page "Brelix" and registers its property
// editors and component editor. TBrelixEditor gives the report's context menu three verbs:
// "Template..." (the stored template in the template editor window, or the template file in the
// user's spreadsheet application), "Preview..." (a run of the report, shown in a sheet window)
// and "Create Template...". The routines below find a report's template at design time and ask
// before a template stored in the form file is given up; the property editors use them too.
//
// Nothing here lets an error reach the designer: failures are shown in message boxes and the
// action stops.

#include <filesystem>
#include <string>
#include <vector>

#include "platform/component_editor.h"
#include "platform/design_host.h"
#include "platform/designer.h"

namespace brelix {

class TBrelix;

//! Registers the report component, its property editors and its component editor.
void Register();

class TBrelixEditor : public platform::ComponentEditor {
 public:
  using ComponentEditor::ComponentEditor;

  int GetVerbCount() const override;
  std::string GetVerb(int index) const override;
  void ExecuteVerb(int index) override;
  //! "Template..." is enabled with StoreInDFM set or a template found, "Preview..." with a
  //! template found.
  void PrepareItem(int index, platform::MenuItem& item) const override;

  //! True when the report, or a report naming it as sub-report, has a template (no file is
  //! written to find out).
  bool HasTempl() const;
  void ShowTemplate();
  void ShowPreview();
  void CreateTemplate();

  TBrelix& Report() const;
};

//! The folder the design's relative file names are resolved against (the form file's folder,
//! with a trailing separator).
std::string ProjectDirectory(const platform::Designer& Designer);

//! An existing template file for FileName: an absolute name as it is, a relative one (trimmed,
//! one leading "\" dropped) in the project directory; empty when there is no such file.
std::string ResolveTemplateFileName(const platform::Designer& Designer, const std::string& FileName);

//! The design template file of Report: its template file, its stored template (written to a new
//! temporary file; "-" in probe mode), or else that of the first report naming it as sub-report
//! that has one, at any depth. Owner is the report the file came from. Visited collects the
//! reports passed, so that cycles of sub-reports end.
void FindTemplateFile(const platform::Designer& Designer, const TBrelix* Report, std::vector<const TBrelix*>& Visited,
                      std::string& FileName, const TBrelix*& Owner, bool Probe);

//! FindTemplateFile with nothing visited yet, writing a stored template to a temporary file.
void GetDesignTemplateFile(const platform::Designer& Designer, const TBrelix& Report, const TBrelix*& Owner,
                           std::string& FileName);

//! Asks before the stored template of Report is given up: saved to a chosen file (which becomes
//! Template) or to a temporary file, then freed. True when the report keeps its stored template
//! (it has none, the user cancelled, or saving failed).
bool ConfirmFreeStoredTemplate(TBrelix& Report);

//! The workbooks a template can be: the filters and default extension of the file dialogs.
std::vector<platform::FileFilter> TemplateFileFilters();
inline constexpr const char* TemplateFileExtension = "xlsx";

//! A design template file that removes itself when it is a temporary copy of a stored template.
class TDesignTemplateFile {
 public:
  TDesignTemplateFile(const platform::Designer& designer, const TBrelix& report);
  ~TDesignTemplateFile();
  TDesignTemplateFile(const TDesignTemplateFile&) = delete;
  TDesignTemplateFile& operator=(const TDesignTemplateFile&) = delete;

  const std::string& FileName() const { return file_name_; }
  //! The report the file came from; the report itself when there is no file.
  const TBrelix& Owner() const { return *owner_; }

 private:
  std::string file_name_;
  const TBrelix* owner_ = nullptr;
  bool temporary_ = false;
};

//! The worksheet names of the workbook (chart sheets left out), in workbook order. Throws what
//! the engine throws for a file it cannot read.
std::vector<std::string> BrelixWorksheetNames(const std::string& file_name);

//! Sets the program folder (which relative names of the form resolve against) to the design's
//! folder while it lives, as a run of the form from the command line has it.
class TProjectFolderScope {
 public:
  explicit TProjectFolderScope(const platform::Designer& designer);
  ~TProjectFolderScope();
  TProjectFolderScope(const TProjectFolderScope&) = delete;
  TProjectFolderScope& operator=(const TProjectFolderScope&) = delete;

 private:
  std::filesystem::path previous_;
};

}  // namespace brelix
