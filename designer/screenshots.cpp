// designer_screenshots FORM OUTDIR: renders the designer's windows on a form into PNG files
// (widget grabs; run with QT_QPA_PLATFORM=offscreen): main-window.png (the report selected in
// the inspector), main-window-query.png (a query selected), module-window.png (two components
// selected), collection-window.png (the report's dictionary), progress-window.png,
// sql-dialog.png, font-dialog.png, and the template editor window on the report's template in both modes with
// the band overlay: template-editor-edit.png and template-editor-select.png. With the plug-in
// BrelixDesign: the bands editor beside the inspector showing the group header band
// (bands-editor.png), the report's context menu with the component editor's verbs
// (component-menu.png), and the template wizard on the sample report with its bands in preview
// mode, each in its own font and colours, and the master band's fields (template-wizard.png).

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QDir>
#include <QFileInfo>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QTreeWidget>
#include <iostream>

#include "designer/collection_window.h"
#include "designer/design_form.h"
#include "designer/font_dialog.h"
#include "designer/host_editors.h"
#include "designer/host_services.h"
#include "designer/inspector.h"
#include "designer/main_window.h"
#include "designer/module_window.h"
#include "designer/progress_window.h"
#include "designer/string_list_dialog.h"
#include "design/BrelixBandsProperty.h"
#include "design/BrelixCreateTemplate.h"
#include "design/BrelixTemplEditor.h"
#include <QMenu>
#include <QToolButton>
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

// The bands editor opened from the inspector's Bands row, the group header band chosen in it:
// the main window with the editor over it, and the editor alone.
bool GrabBandsEditor(const QDir& dir, MainWindow& window, DesignForm& form) {
  SelectByName(form, "Report");
  QApplication::processEvents();
  auto* button = window.ObjectInspector().Editor("Bands") ? window.ObjectInspector().Editor("Bands")->findChild<QToolButton*>("edit") : nullptr;
  if (!button) {
    std::cerr << "the plug-in gives Bands no editor\n";
    return false;
  }
  button->click();
  QApplication::processEvents();
  if (brelix::TBrelixBandsEditor::OpenBandsEditors().empty()) return false;
  brelix::TBrelixBandsEditor& editor = *brelix::TBrelixBandsEditor::OpenBandsEditors().back();
  editor.ListBox().setCurrentRow(1);
  editor.resize(220, 300);
  bool ok = Save(editor, dir, "bands-editor.png");
  QPixmap shot = window.grab();
  {
    // The editor as the desktop shows it: a title bar with its caption over the window.
    QPainter p(&shot);
    const QPixmap pane = editor.grab();
    const int title = 24;
    const QPoint at(shot.width() - pane.width() - 24, 250);
    const QRect frame(at - QPoint(1, title + 1), pane.size() + QSize(2, title + 2));
    p.fillRect(frame, QColor(0x70, 0x70, 0x70));
    p.fillRect(QRect(at - QPoint(0, title), QSize(pane.width(), title)), QColor(0xE4, 0xE6, 0xEA));
    p.setPen(QColor(0x20, 0x20, 0x20));
    p.drawText(QRect(at - QPoint(-8, title), QSize(pane.width() - 16, title)), Qt::AlignVCenter | Qt::AlignLeft,
               editor.windowTitle());
    p.drawPixmap(at, pane);
  }
  const QString file = dir.filePath("bands-editor-designer.png");
  ok = shot.save(file) && ok;
  std::cout << file.toStdString() << '\n';
  editor.close();
  return ok;
}

// The report's context menu in the module window: the component editor's verbs first, the menu
// drawn where a right click on the report's icon opens it.
bool GrabComponentMenu(const QDir& dir, DesignForm& form) {
  ModuleWindow module(form);
  module.resize(860, 260);
  module.show();
  SelectByName(form, "Report");
  QApplication::processEvents();
  std::unique_ptr<QMenu> menu(module.CreateContextMenu(nullptr));
  menu->adjustSize();
  menu->show();
  QApplication::processEvents();
  QPixmap shot = module.grab();
  QPoint at(20, 20);
  QListWidget& list = module.List();
  for (int i = 0; i < list.count(); ++i)
    if (list.item(i)->text() == "Report") at = list.viewport()->mapTo(&module, list.visualItemRect(list.item(i)).center() + QPoint(14, 12));
  {
    QPainter p(&shot);
    const QPixmap pane = menu->grab();
    at.setX(std::min(at.x(), shot.width() - pane.width() - 4));
    at.setY(std::min(at.y(), shot.height() - pane.height() - 4));
    p.fillRect(QRect(at - QPoint(1, 1), pane.size() + QSize(2, 2)), QColor(0x90, 0x90, 0x90));
    p.drawPixmap(at, pane);
  }
  menu->hide();
  const QString file = dir.filePath("component-menu.png");
  const bool ok = shot.save(file);
  std::cout << file.toStdString() << '\n';
  return ok;
}

// The template wizard on the report: the bands in preview mode, in the fonts and colours a user
// gives them, the master band selected with its dataset's fields.
bool GrabWizard(const QDir& dir, brelix::TBrelix& report) {
  using brelix::TBandFont;
  brelix::TBrelixCreateTemplate wizard(report, brelix::TBrelixCreateTemplate::CaptionOf(report));
  brelix::TBrelixWizard& model = wizard.Wizard();
  struct Look {
    const char* band;
    TBandFont font;
    brelix::platform::ColorValue background;
  };
  const auto font = [](int size, bool bold, bool italic, brelix::platform::ColorValue color) {
    TBandFont f;
    f.Name = "DejaVu Sans";
    f.Size = size;
    f.Bold = bold;
    f.Italic = italic;
    f.Color = color;
    f.Height = size * 96 / 72;
    return f;
  };
  using brelix::platform::MakeColor;
  const Look looks[] = {
      {"Title", font(14, true, false, MakeColor(0xFF, 0xFF, 0xFF)), MakeColor(0x1F, 0x4E, 0x79)},
      {"GroupHeader1", font(11, true, false, MakeColor(0x1F, 0x4E, 0x79)), MakeColor(0xDD, 0xEB, 0xF7)},
      {"MasterData", font(10, false, false, MakeColor(0, 0, 0)), MakeColor(0xFF, 0xFF, 0xFF)},
      {"DetailHeader", font(9, true, false, MakeColor(0x40, 0x40, 0x40)), MakeColor(0xED, 0xED, 0xED)},
      {"DetailData", font(9, false, false, MakeColor(0x40, 0x40, 0x40)), MakeColor(0xFF, 0xFF, 0xFF)},
      {"DetailFooter", font(9, false, true, MakeColor(0x40, 0x40, 0x40)), MakeColor(0xF6, 0xF6, 0xF6)},
      {"GroupFooter1 - GH1", font(10, true, false, MakeColor(0x1F, 0x4E, 0x79)), MakeColor(0xDD, 0xEB, 0xF7)},
      {"Summary", font(11, true, false, MakeColor(0xFF, 0xFF, 0xFF)), MakeColor(0x2E, 0x75, 0xB6)},
  };
  for (const Look& look : looks)
    for (int i = 0; i < model.BandCount(); ++i)
      if (model.Band(i).DisplayName() == look.band) {
        model.Entry(i).Font = look.font;
        model.Entry(i).Color = look.background;
      }
  wizard.findChild<QCheckBox*>("chbPreview")->setChecked(true);
  wizard.findChild<QLineEdit*>("edNewTemplateFilename")->setText("sales-wizard.xlsx");
  QListWidget& bands = wizard.BandList();
  for (int i = 0; i < bands.count(); ++i)
    if (bands.item(i)->text() == "MasterData") bands.setCurrentRow(i);
  wizard.show();
  const bool ok = Save(wizard, dir, "template-wizard.png");
  wizard.QDialog::done(QDialog::Rejected);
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
  window.LoadDesignPlugins({BRELIX_DESIGN_PLUGIN});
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
  FontColorDialog font(QFont("DejaVu Sans", 12), QColor(0x1F, 0x4E, 0x79), nullptr);
  ok = Save(font, dir, "font-dialog.png") && ok;
  ok = GrabTemplateEditor(dir, report, QString::fromLocal8Bit(argv[1])) && ok;
  ok = GrabComponentMenu(dir, form) && ok;
  ok = GrabBandsEditor(dir, window, form) && ok;
  ok = GrabWizard(dir, report) && ok;
  return ok ? 0 : 1;
}
