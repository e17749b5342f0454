#pragma once
// The designer with the plug-in BrelixDesign loaded, on a copy of the sample form:
// dir/forms/sales/ holds the form and its template, dir/build/sales.db the database the form
// names. The spreadsheet application is a recorder: every hand-over is kept in launched.

#include <QAction>
#include <QMenu>
#include <QToolButton>
#include <cstdlib>

#include "../designer/designer_fixture.h"
#include "design/spreadsheet_app.h"
#include "runtime/Brelix.h"

namespace brelix::design::testing {

using namespace brelix::designer::testing;
using Answer = platform::ScriptedDesignHost::Answer;
using platform::MessageResult;

class PluginSession : public Session {
 public:
  PluginSession() {
    qputenv("BRELIX_SPREADSHEET", "calc-recorder --view");
    SetSpreadsheetLauncher([this](const QString& program, const QStringList& arguments) {
      launched << program + " " + arguments.join(' ');
      return true;
    });
    window->LoadDesignPlugins({BRELIX_DESIGN_PLUGIN});
    const fs::path root(dir.path().toStdString());
    forms = root / "forms" / "sales";
    fs::create_directories(forms);
    fs::create_directories(root / "build");
    const fs::path sample = fs::path(BRELIX_EXAMPLES) / "sales";
    for (const char* file : {"sales.form", "sales.xlsx"}) fs::copy_file(sample / file, forms / file);
    const std::string command =
        "sqlite3 -bail '" + (root / "build" / "sales.db").string() + "' < '" + (sample / "sales.sql").string() + "'";
    if (std::system(command.c_str()) != 0) qFatal("cannot make the sample database");
    window->OpenForm(forms / "sales.form");
  }
  ~PluginSession() { SetSpreadsheetLauncher({}); }

  TBrelix& Report(const std::string& name = "Report") const {
    return dynamic_cast<TBrelix&>(*Form().Root().FindComponent(name));
  }
  //! A new report from the palette, selected.
  TBrelix& AddReport() const {
    Trigger("palette_TBrelix");
    return dynamic_cast<TBrelix&>(*Form().SelectedComponents().at(0));
  }
  //! The context menu of the component in the module window.
  std::unique_ptr<QMenu> ContextMenu(const std::string& component) const {
    Form().SetSelection({Form().Root().FindComponent(component)});
    return std::unique_ptr<QMenu>(Module().CreateContextMenu(nullptr));
  }
  //! The menu's action of that caption, or null.
  static QAction* MenuAction(QMenu& menu, const QString& caption) {
    for (QAction* a : menu.actions())
      if (a->text() == caption) return a;
    return nullptr;
  }
  //! Clicks the "..." button of the inspector row at path.
  void ClickDialogButton(const QString& path) const {
    auto* button = Editor<QToolButton>(path);
    QVERIFY2(button, qPrintable(path));
    QTest::mouseClick(button, Qt::LeftButton);
    QApplication::processEvents();
  }

  fs::path forms;
  QStringList launched;
};

}  // namespace brelix::design::testing
