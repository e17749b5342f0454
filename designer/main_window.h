#pragma once
// The designer's main window: the palette, the open forms as module windows, the object
// inspector, and the menus File (New, Open, Save, Save As, Close, Recent, Quit), Edit (Delete,
// Rename), Run (Run Report) and Help (About). Every question goes through the design host.

#include <QMainWindow>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/designer.h"

class QMdiArea;
class QMdiSubWindow;
class QMenu;

namespace brelix {
class TBrelix;
}

namespace brelix::designer {

class DesignForm;
class Inspector;
class ModuleWindow;
class PaletteBar;
class ProgressInstaller;

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  explicit MainWindow(QWidget* parent = nullptr);
  ~MainWindow() override;

  //! Opens a form file (or activates it when it is open); false after showing why it failed.
  bool OpenForm(const std::filesystem::path& file);
  //! A new, empty form.
  DesignForm& NewForm();
  //! Saves the form (asking for a name when it has none); false when cancelled or failed.
  bool SaveForm(DesignForm& form);
  bool SaveFormAs(DesignForm& form);
  //! Closes the form, asking first whether to save it when modified; false when the user
  //! cancelled or saving failed.
  bool CloseForm(DesignForm& form);
  //! Runs the selected report of the active form (or its first report that is no other
  //! report's sub-report) inside the progress window.
  void RunReport();

  //! Loads the design plug-ins found in paths (see plugin_loader.h), shows the palette pages
  //! they registered and says in the status bar what was found; a plug-in that fails to load
  //! is named in a warning.
  void LoadDesignPlugins(const QStringList& paths);

  //! The designers of the open forms, in the order they were opened.
  std::vector<platform::Designer*> OpenModules() const;
  //! The form of the active module window, or null.
  DesignForm* ActiveForm() const;
  ModuleWindow* ModuleWindowOf(const DesignForm& form) const;
  Inspector& ObjectInspector() const { return *inspector_; }
  PaletteBar& Palette() const { return *palette_; }
  //! The recently opened files, newest first.
  QStringList RecentFiles() const;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void CreateMenus();
  void CreateDocks();
  void AddForm(std::unique_ptr<DesignForm> form);
  void FormActivated(QMdiSubWindow* window);
  void ShowTitle();
  void AddComponent(const platform::ClassInfo* cls);
  void OpenWithDialog();
  void RememberRecent(const std::filesystem::path& file);
  void FillRecentMenu();
  TBrelix* ReportToRun(DesignForm& form) const;
  void ShowRunResult(const TBrelix& report, bool stopped);

  QMdiArea* area_;
  Inspector* inspector_;
  PaletteBar* palette_;
  QMenu* recent_menu_ = nullptr;
  std::vector<std::unique_ptr<DesignForm>> forms_;
  DesignForm* active_ = nullptr;
  QMetaObject::Connection title_connection_;
  //! Every report run in the designer (a plug-in's preview too) shows the progress window.
  std::unique_ptr<ProgressInstaller> progress_;
};

}  // namespace brelix::designer
