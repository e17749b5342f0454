/*
 * Implements the designer's main window. A tabbed MDI area holds one ModuleWindow per open
 * DesignForm, forms_ owns the forms, and active_ points at the form whose module window is active.
 * Every change of the active form goes through FormActivated, which points the inspector at the
 * form, retitles the window and moves the caption connection to it. Opening, saving and running
 * catch std::exception and show it in a message box. Opened and saved files go to the front of a
 * recent list kept in QSettings. Closing a form notifies it, detaches the inspector and deletes
 * its sub-window before the owning pointer is dropped.
 */
#include "designer/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDockWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QSettings>
#include <QStatusBar>
#include <QToolBar>
#include <algorithm>

#include "designer/design_form.h"
#include "designer/inspector.h"
#include "designer/module_window.h"
#include "designer/palette.h"
#include "designer/plugin_loader.h"
#include "designer/progress_window.h"
#include "platform/design_host.h"
#include "platform/files.h"
#include "runtime/Brelix.h"

namespace brelix::designer {

namespace fs = std::filesystem;
namespace pf = brelix::platform;

namespace {

// Caps the recent list: with eight names stored, opening a ninth file prepends it and drops the
// oldest.
constexpr int kRecentCount = 8;
// Key of the recent list in the default QSettings store, which the organization and application
// names set in main select.
const char* const kRecentKey = "recentFiles";

// Shared by the open and save dialogs; the "*" filter still lets a file with another extension be
// chosen.
const std::vector<pf::FileFilter> kFormFilters{{"Form files", "*.form"}, {"All files", "*"}};

void ShowError(const std::exception& e) { pf::ShowMessageBox(e.what(), pf::MessageBoxKind::Error); }

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent), area_(new QMdiArea(this)) {
  setObjectName("mainWindow");
  setWindowTitle("Brelix Designer");
  area_->setObjectName("modules");
  area_->setViewMode(QMdiArea::TabbedView);
  area_->setTabsClosable(true);
  area_->setTabsMovable(true);
  area_->setDocumentMode(true);
  setCentralWidget(area_);
  connect(area_, &QMdiArea::subWindowActivated, this, &MainWindow::FormActivated);
  // The docks must exist before the first form is added, since FormActivated calls into
  // inspector_.
  CreateDocks();
  CreateMenus();
  statusBar()->showMessage("Ready");
  resize(1000, 640);
  progress_ = std::make_unique<ProgressInstaller>(this);
}

// The inspector is detached first so it no longer shows a form's selection. forms_ itself is
// destroyed only after this body, so the forms outlive the module windows deleted here.
MainWindow::~MainWindow() {
  inspector_->SetForm(nullptr);
  for (auto& form : forms_) form->NotifyDesignerClosed();
  // The module windows refer to their forms: they go first.
  for (QMdiSubWindow* w : area_->subWindowList()) delete w;
}

void MainWindow::CreateDocks() {
  palette_ = new PaletteBar(this);
  auto* palette_bar = new QToolBar("Palette", this);
  palette_bar->setObjectName("paletteBar");
  palette_bar->setMovable(false);
  palette_bar->addWidget(palette_);
  addToolBar(Qt::TopToolBarArea, palette_bar);
  // A palette click adds a component to the active form, or to a new form when none is open.
  connect(palette_, &PaletteBar::ClassChosen, this, &MainWindow::AddComponent);

  inspector_ = new Inspector(this);
  auto* dock = new QDockWidget("Object Inspector", this);
  dock->setObjectName("inspectorDock");
  dock->setWidget(inspector_);
  // Without DockWidgetClosable the inspector can be moved or floated but not closed.
  dock->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
  addDockWidget(Qt::LeftDockWidgetArea, dock);
  resizeDocks({dock}, {380}, Qt::Horizontal);
}

void MainWindow::CreateMenus() {
  QMenu* file = menuBar()->addMenu("&File");
  file->setObjectName("fileMenu");
  file->addAction("&New", QKeySequence::New, this, [this] { NewForm(); })->setObjectName("actionNew");
  file->addAction("&Open...", QKeySequence::Open, this, &MainWindow::OpenWithDialog)->setObjectName("actionOpen");
  // Save, Save As and Close do nothing when no form is active.
  file->addAction("&Save", QKeySequence::Save, this, [this] {
        if (DesignForm* form = ActiveForm()) SaveForm(*form);
      })->setObjectName("actionSave");
  file->addAction("Save &As...", QKeySequence::SaveAs, this, [this] {
        if (DesignForm* form = ActiveForm()) SaveFormAs(*form);
      })->setObjectName("actionSaveAs");
  file->addAction("&Close", QKeySequence::Close, this, [this] {
        if (DesignForm* form = ActiveForm()) CloseForm(*form);
      })->setObjectName("actionClose");
  recent_menu_ = file->addMenu("&Recent");
  recent_menu_->setObjectName("recentMenu");
  // The recent list is read when the menu is about to open, so it reflects the stored list at that
  // moment, including files opened since the last time.
  connect(recent_menu_, &QMenu::aboutToShow, this, &MainWindow::FillRecentMenu);
  file->addSeparator();
  file->addAction("&Quit", QKeySequence::Quit, this, &QWidget::close)->setObjectName("actionQuit");

  QMenu* edit = menuBar()->addMenu("&Edit");
  // The keys themselves belong to the module window, so that Delete in an inspector text
  // field never deletes a component.
  edit->addAction("&Delete\tDel", this, [this] {
        if (DesignForm* form = ActiveForm()) ModuleWindowOf(*form)->DeleteSelection();
      })->setObjectName("actionDelete");
  edit->addAction("&Rename\tF2", this, [this] {
        if (DesignForm* form = ActiveForm()) ModuleWindowOf(*form)->RenameCurrent();
      })->setObjectName("actionRename");

  QMenu* run = menuBar()->addMenu("&Run");
  QAction* run_report = run->addAction("&Run Report", QKeySequence(Qt::Key_F9), this, &MainWindow::RunReport);
  run_report->setObjectName("actionRunReport");

  QMenu* help = menuBar()->addMenu("&Help");
  help->addAction("&About", this, [] {
        pf::ShowMessageBox("Brelix Designer\nDesigns report forms: the files that brelix run reads.",
                           pf::MessageBoxKind::Information);
      })->setObjectName("actionAbout");
}

// The palette is reloaded even when some plug-ins failed, because the ones that loaded may have
// registered pages. Each failure gets its own warning box.
void MainWindow::LoadDesignPlugins(const QStringList& paths) {
  const PluginLoadResult result = LoadPlugins(paths);
  for (const QString& error : result.errors) pf::ShowMessageBox(error.toStdString(), pf::MessageBoxKind::Warning);
  palette_->Reload();
  if (result.loaded.isEmpty())
    statusBar()->showMessage("No design plug-in found; forms are edited with the generic property editors");
  else
    statusBar()->showMessage(QString("Design plug-ins: %1").arg(result.loaded.join(", ")));
}

// The pointers are handed out raw, in forms_ order; they point at forms owned here and are dropped
// when CloseForm erases a form.
std::vector<pf::Designer*> MainWindow::OpenModules() const {
  std::vector<pf::Designer*> modules;
  for (const auto& form : forms_) modules.push_back(form.get());
  return modules;
}

DesignForm* MainWindow::ActiveForm() const { return active_; }

// Linear search over the sub-windows, matching by the form's address; null when no module window
// shows the form.
ModuleWindow* MainWindow::ModuleWindowOf(const DesignForm& form) const {
  for (QMdiSubWindow* w : area_->subWindowList()) {
    auto* module = qobject_cast<ModuleWindow*>(w->widget());
    if (module && &module->Form() == &form) return module;
  }
  return nullptr;
}

// The path is made absolute first, so that the same file reached through a relative name, such as
// "a.form" from /work, matches an open form stored as /work/a.form. Re-activating an open form
// does not touch the recent list.
bool MainWindow::OpenForm(const fs::path& file) {
  const fs::path absolute = fs::absolute(file);
  for (const auto& form : forms_) {
    if (form->File() == absolute) {
      // The module window's parent is the QMdiSubWindow that addSubWindow created for it in
      // AddForm.
      area_->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(ModuleWindowOf(*form)->parentWidget()));
      return true;
    }
  }
  try {
    // When Open throws, nothing is added and the file is not remembered.
    AddForm(DesignForm::Open(absolute));
  } catch (const std::exception& e) {
    ShowError(e);
    return false;
  }
  RememberRecent(absolute);
  return true;
}

DesignForm& MainWindow::NewForm() {
  std::string name;
  // The empty name forces at least one pass; n counts up until FindDataModule finds no module of
  // that name. With DataModule1 and DataModule2 taken, the loop yields DataModule3.
  for (int n = 1; name.empty() || pf::FindDataModule(name); ++n) name = "DataModule" + std::to_string(n);
  AddForm(DesignForm::CreateNew(name));
  return *forms_.back();
}

void MainWindow::AddForm(std::unique_ptr<DesignForm> form) {
  // The reference is taken before the move; the unique_ptr keeps the form at the same address
  // inside forms_.
  DesignForm& added = *form;
  forms_.push_back(std::move(form));
  auto* module = new ModuleWindow(added);
  // Queued: the window's own close event is still running when the request comes.
  connect(module, &ModuleWindow::CloseRequested, this, [this](ModuleWindow* w) { CloseForm(w->Form()); },
          Qt::QueuedConnection);
  QMdiSubWindow* window = area_->addSubWindow(module);
  window->setWindowIcon(QIcon());
  // The sub-window is the connection's context, so the title update ends when CloseForm deletes
  // the sub-window, before the captured form is erased.
  connect(&added, &DesignForm::CaptionChanged, window, [window, &added] { window->setWindowTitle(added.Caption()); });
  window->show();
  area_->setActiveSubWindow(window);
  // Also called directly. If the activation signal already handled this window, the form equals
  // active_ and the call returns at once.
  FormActivated(window);
}

void MainWindow::FormActivated(QMdiSubWindow* window) {
  auto* module = window ? qobject_cast<ModuleWindow*>(window->widget()) : nullptr;
  DesignForm* form = module ? &module->Form() : nullptr;
  // Returning when nothing changed keeps NotifyActivated from running again for the same form.
  if (form == active_) return;
  // Only the active form's caption may drive the title; disconnecting an empty connection has no
  // effect.
  disconnect(title_connection_);
  active_ = form;
  inspector_->SetForm(form);
  ShowTitle();
  if (!form) return;
  title_connection_ = connect(form, &DesignForm::CaptionChanged, this, &MainWindow::ShowTitle);
  form->NotifyActivated();
}

void MainWindow::ShowTitle() {
  setWindowTitle(active_ ? active_->Caption() + " - Brelix Designer" : "Brelix Designer");
}

void MainWindow::AddComponent(const pf::ClassInfo* cls) {
  DesignForm* form = ActiveForm();
  // With no open form, a new one is created so the chosen class still lands somewhere.
  if (!form) form = &NewForm();
  try {
    form->AddComponent(*cls);
  } catch (const std::exception& e) {
    ShowError(e);
  }
}

bool MainWindow::SaveForm(DesignForm& form) {
  // An unnamed form is saved through the dialog, so SaveForm can still be cancelled and return
  // false.
  if (form.File().empty()) return SaveFormAs(form);
  try {
    form.Save();
  } catch (const std::exception& e) {
    ShowError(e);
    return false;
  }
  statusBar()->showMessage(QString("Saved %1").arg(QString::fromStdString(form.File().string())), 5000);
  return true;
}

bool MainWindow::SaveFormAs(DesignForm& form) {
  // An unnamed form suggests its root component's name plus ".form"; a named one suggests its
  // current path.
  pf::FileDialogOptions options{"Save Form As", form.File().empty() ? form.Root().Name() + ".form" : form.File().string(),
                                kFormFilters, "form", false};
  std::optional<fs::path> file = pf::SaveFileDialog(options);
  if (!file) return false;
  try {
    form.SaveAs(*file);
  } catch (const std::exception& e) {
    ShowError(e);
    return false;
  }
  // The path is read back from the form after SaveAs rather than taken from the dialog result.
  RememberRecent(form.File());
  return true;
}

bool MainWindow::CloseForm(DesignForm& form) {
  if (form.IsModified()) {
    const std::string name = form.File().empty() ? form.Root().Name() : form.File().filename().string();
    // Yes saves first and gives up the close if that save fails or is cancelled; No discards;
    // Cancel or any other answer keeps the form open.
    switch (pf::MessageBox("Save changes to " + name + "?", pf::MessageBoxKind::Confirmation,
                           pf::MessageButtons::YesNoCancel)) {
      case pf::MessageResult::Yes:
        if (!SaveForm(form)) return false;
        break;
      case pf::MessageResult::No: break;
      default: return false;
    }
  }
  form.NotifyDesignerClosed();
  // The inspector is detached before the form goes away. active_ is cleared first, so activation
  // signals raised by the deletion below always see a change.
  if (active_ == &form) {
    active_ = nullptr;
    inspector_->SetForm(nullptr);
  }
  // Deleting the sub-window also deletes the module window, which refers to the form, so it must
  // go before the form is erased.
  delete ModuleWindowOf(form)->parentWidget();
  std::erase_if(forms_, [&](const auto& f) { return f.get() == &form; });
  // Re-synchronises with whatever window is now active; after the last form it is null, which
  // clears the title.
  FormActivated(area_->activeSubWindow());
  return true;
}

void MainWindow::closeEvent(QCloseEvent* event) {
  while (!forms_.empty()) {
    // Closes forms one at a time from the front; the first refusal ignores the event, and forms
    // closed before it stay closed.
    if (!CloseForm(*forms_.front())) return event->ignore();
  }
  event->accept();
}

void MainWindow::OpenWithDialog() {
  const DesignForm* form = ActiveForm();
  pf::FileDialogOptions options{"Open Form", form ? form->ProjectDirectory() : fs::current_path().string() + "/",
                                kFormFilters, "form", true};
  if (std::optional<fs::path> file = pf::OpenFileDialog(options)) OpenForm(*file);
}

QStringList MainWindow::RecentFiles() const { return QSettings().value(kRecentKey).toStringList(); }

void MainWindow::RememberRecent(const fs::path& file) {
  // Moves the file to the front without duplicates: with [b, a, c], remembering a gives [a, b, c].
  QStringList files = RecentFiles();
  const QString name = QString::fromStdString(file.string());
  files.removeAll(name);
  files.prepend(name);
  while (files.size() > kRecentCount) files.removeLast();
  QSettings().setValue(kRecentKey, files);
}

void MainWindow::FillRecentMenu() {
  recent_menu_->clear();
  const QStringList files = RecentFiles();
  for (const QString& file : files)
    recent_menu_->addAction(file, this, [this, file] { OpenForm(file.toStdString()); });
  if (files.isEmpty()) recent_menu_->addAction("(none)")->setEnabled(false);
}

TBrelix* MainWindow::ReportToRun(DesignForm& form) const {
  // A selected report wins; otherwise the first report with an empty MasterList, in the order of
  // Components().
  for (pf::Component* c : form.SelectedComponents())
    if (auto* report = dynamic_cast<TBrelix*>(c)) return report;
  for (pf::Component* c : form.Components()) {
    auto* report = dynamic_cast<TBrelix*>(c);
    if (report && report->MasterList().empty()) return report;
  }
  return nullptr;
}

void MainWindow::RunReport() {
  DesignForm* form = ActiveForm();
  TBrelix* report = form ? ReportToRun(*form) : nullptr;
  if (!report) return pf::ShowMessageBox("The form has no report to run.", pf::MessageBoxKind::Information);
  // Relative names in the form (database, template) are relative to the form's folder.
  pf::SetProgramFolder(fs::path(form->ProjectDirectory()).parent_path());
  // A local installer for this run; its Stopped result tells ShowRunResult whether the user broke
  // the run off.
  ProgressInstaller progress(this);
  try {
    report->Show();
  } catch (const std::exception& e) {
    ShowError(e);
  }
  // Reached even after an exception, since the catch above swallows it, so the folder is always
  // reset.
  pf::SetProgramFolder({});
  ShowRunResult(*report, progress.Stopped());
}

void MainWindow::ShowRunResult(const TBrelix& report, bool stopped) {
  // A run that wrote no report file ends silently.
  if (report.ReportFile().empty()) return;
  const std::string text = stopped ? "The run was broken off; the partial report is in " + report.ReportFile()
                                   : "The report is in " + report.ReportFile();
  statusBar()->showMessage(QString::fromStdString(text));
  pf::ShowMessageBox(text, pf::MessageBoxKind::Information);
}

}  // namespace brelix::designer
