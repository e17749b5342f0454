// designer_screenshots FORM OUTDIR: renders the designer's windows on a form into PNG files
// (widget grabs; run with QT_QPA_PLATFORM=offscreen): main-window.png (the report selected in
// the inspector), main-window-query.png (a query selected), module-window.png (two components
// selected), collection-window.png (the report's dictionary), progress-window.png and
// sql-dialog.png.

#include <QApplication>
#include <QDir>
#include <QListWidget>
#include <QPixmap>
#include <QTreeWidget>
#include <iostream>

#include "designer/collection_window.h"
#include "designer/design_form.h"
#include "designer/host_editors.h"
#include "designer/host_services.h"
#include "designer/inspector.h"
#include "designer/main_window.h"
#include "designer/module_window.h"
#include "designer/progress_window.h"
#include "designer/string_list_dialog.h"
#include "data/sql_query.h"
#include "platform/component.h"
#include "runtime/Brelix.h"

namespace {

using namespace brelix::designer;

bool Save(QWidget& widget, const QDir& dir, const char* name) {
  QApplication::processEvents();
  const QString file = dir.filePath(name);
  if (!widget.grab().save(file)) {
    std::cerr << "cannot write " << file.toStdString() << '\n';
    return false;
  }
  std::cout << file.toStdString() << '\n';
  return true;
}

void SelectByName(DesignForm& form, const std::string& name) {
  if (brelix::platform::Component* c = form.Root().FindComponent(name)) form.SetSelection({c});
}

bool GrabProgress(const QDir& dir) {
  ProgressWindow progress;
  brelix::TBrelixSplTexts texts{"Sales by region", "Status", "Building report", "Processed", "1,250 rows",
                                "Time", "0:00:04", "Speed", "312 rows/sec"};
  progress.Show(texts);
  return Save(progress, dir, "progress-window.png");
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 3) {
    std::cerr << "usage: designer_screenshots FORM OUTDIR\n";
    return 2;
  }
  QDir dir(argv[2]);
  dir.mkpath(".");
  RegisterHostDesign();
  MainWindow window;
  QtDesignHost host([&window] { return window.OpenModules(); });
  brelix::platform::ScopedDesignHost installed(host);
  window.LoadDesignPlugins({});
  window.resize(1100, 680);
  window.show();
  if (!window.OpenForm(argv[1])) return 1;
  DesignForm& form = *window.ActiveForm();
  SelectByName(form, "Report");
  QApplication::processEvents();
  for (const char* row : {"Options", "Dictionary"})
    if (QTreeWidgetItem* item = window.ObjectInspector().Row(row)) item->setExpanded(true);
  bool ok = Save(window, dir, "main-window.png");

  SelectByName(form, "Orders");
  ok = Save(window, dir, "main-window-query.png") && ok;

  ModuleWindow module(form);
  module.resize(640, 200);
  module.show();
  auto* orders = form.Root().FindComponent("Orders");
  auto* items = form.Root().FindComponent("Items");
  form.SetSelection({orders, items});
  ok = Save(module, dir, "module-window.png") && ok;
  auto& report = dynamic_cast<brelix::TBrelix&>(*form.Root().FindComponent("Report"));
  CollectionWindow& dictionary = CollectionWindow::Open(form, report, report.Dictionary(), "Dictionary");
  ok = Save(dictionary, dir, "collection-window.png") && ok;
  ok = GrabProgress(dir) && ok;
  const auto& query = dynamic_cast<const brelix::data::TSqlQuery&>(*orders);
  StringListDialog sql("Sales.Orders.SQL", query.SQL().Text(), nullptr);
  ok = Save(sql, dir, "sql-dialog.png") && ok;
  return ok ? 0 : 1;
}
