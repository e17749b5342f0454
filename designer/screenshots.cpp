// designer_screenshots FORM OUTDIR: renders the designer's windows on a form into PNG files
// (widget grabs; run with QT_QPA_PLATFORM=offscreen): main-window.png (the report selected in
// the inspector), main-window-query.png (a query selected), module-window.png (two components
// selected), collection-window.png (the report's dictionary), progress-window.png,
// sql-dialog.png, and the template editor window on the report's template in both modes with
// the band overlay: template-editor-edit.png and template-editor-select.png.

#include <QApplication>
#include <QDir>
#include <QFileInfo>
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
#include "design/BrelixTemplEditor.h"
#include "runtime/BrelixConsts.h"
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

// The template editor on the report's template: edit mode with a cell selected, select-range
// mode with the bands over the rows and a band's range selected.
bool GrabTemplateEditor(const QDir& dir, const brelix::TBrelix& report, const QString& form_file) {
  using brelix::TBrelixTemplEditor;
  namespace C = brelix::BrelixConsts;
  const std::string templ = QFileInfo(form_file).dir().filePath(QString::fromStdString(report.Template())).toStdString();
  bool ok = true;
  {
    TBrelixTemplEditor edit(TBrelixTemplEditor::Mode::EditStoredTemplate);
    edit.SetTexts(QString::fromStdString(templ) + C::MsgTEdtEdtCapt, C::MsgTEdtOKSav, C::MsgTEdtEdtPrmt, C::MsgTEdtCancel);
    edit.LoadWorkbook(templ, report.TemplSheet());
    edit.Sheet().SetBands(brelix::BrelixBandOverlays(report.Bands()));
    edit.resize(1100, 520);
    edit.show();
    edit.Sheet().SelectAddress("B6");
    ok = Save(edit, dir, "template-editor-edit.png") && ok;
  }
  {
    TBrelixTemplEditor select(TBrelixTemplEditor::Mode::SelectRange);
    select.SetTexts(C::MsgTEdtSelCapt, C::MsgTEdtOKSel, C::MsgTEdtSelRng, nullptr);
    select.LoadWorkbook(templ, report.TemplSheet());
    select.Sheet().SetBands(brelix::BrelixBandOverlays(report.Bands()));
    select.resize(1100, 520);
    select.show();
    select.Sheet().SelectAddress("A6:E6");
    ok = Save(select, dir, "template-editor-select.png") && ok;
  }
  return ok;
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
  ok = GrabTemplateEditor(dir, report, QString::fromLocal8Bit(argv[1])) && ok;
  return ok ? 0 : 1;
}
