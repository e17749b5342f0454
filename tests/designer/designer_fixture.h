#pragma once
// What the designer's QTest suites share: a main window on a scripted design host (every
// question answered from the test's script), settings in a temporary folder, and helpers that
// drive the real widgets with keys and clicks.

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "designer/design_form.h"
#include "designer/host_editors.h"
#include "designer/inspector.h"
#include "designer/main_window.h"
#include "designer/module_window.h"
#include "designer/palette.h"
#include "platform/scripted_design_host.h"

namespace brelix::designer::testing {

namespace fs = std::filesystem;

//! A scripted host whose open modules are the main window's forms.
class TestHost : public platform::ScriptedDesignHost {
 public:
  std::vector<platform::Designer*> OpenModules() const override { return window ? window->OpenModules() : modules; }
  MainWindow* window = nullptr;
};

//! One designer session: a temporary folder, the scripted host and the main window.
class Session {
 public:
  Session() : installed_(host) {
    static const bool registered = (RegisterHostDesign(), true);
    (void)registered;
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
    window = std::make_unique<MainWindow>();
    host.window = window.get();
    window->Palette().Reload();
    window->show();
  }
  ~Session() {
    host.window = nullptr;
    // Forms left open are dropped without questions.
    host.cancel_when_unscripted = true;
    window.reset();
  }

  //! A copy of the sample form in the temporary folder.
  fs::path CopySample(const std::string& name = "sales.form") const {
    const fs::path copy = fs::path(dir.path().toStdString()) / name;
    fs::copy_file(fs::path(BRELIX_EXAMPLES) / "sales" / "sales.form", copy, fs::copy_options::overwrite_existing);
    return copy;
  }
  DesignForm& Form() const { return *window->ActiveForm(); }
  ModuleWindow& Module() const { return *window->ModuleWindowOf(Form()); }
  Inspector& ObjectInspector() const { return window->ObjectInspector(); }
  //! Triggers the main window's menu action of that object name.
  void Trigger(const char* action) const;
  //! Clicks the component's icon in the module window (with modifiers: adds to the selection).
  void ClickComponent(const std::string& name, Qt::KeyboardModifiers modifiers = Qt::NoModifier) const;
  //! Renames the selected component with F2 in the module window.
  void RenameSelected(const QString& name) const;
  //! The inspector's editor at path, after the inspector caught up with the last change.
  template <class W>
  W* Editor(const QString& path) const {
    QApplication::processEvents();
    QWidget* cell = ObjectInspector().Editor(path);
    if (auto* w = qobject_cast<W*>(cell)) return w;
    return cell ? cell->findChild<W*>() : nullptr;
  }

  QTemporaryDir dir;
  TestHost host;
  std::unique_ptr<MainWindow> window;

 private:
  platform::ScopedDesignHost installed_;
};

//! Types text into a line editor over its old text and presses Return.
void TypeText(QLineEdit* edit, const QString& text);
//! Chooses an entry of a combo box with the arrow keys.
void ChooseText(QComboBox* combo, const QString& text);
//! Calls act with the modal dialog once it is open (from the event loop of its exec()).
void WhenModal(std::function<void(QWidget*)> act);
//! The file's bytes.
std::string FileText(const fs::path& file);

}  // namespace brelix::designer::testing
