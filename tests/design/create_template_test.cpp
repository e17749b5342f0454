// The template wizard in the designer on the sample form, driven through its window with clicks,
// keys and menus: bands added and deleted by type, datasets, fields and aggregates, group fields,
// fonts and colours, the template it writes (read back with the engine) and what it sets in the
// report, Cancel with and without the question, and a template made from the sample database
// that runs with the brelix command to the totals LibreOffice computes.

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <fstream>
#include <sstream>

#include "../support/libreoffice.h"
#include "data/sql_query.h"
#include "design/BrelixCreateTemplate.h"
#include "plugin_session.h"
#include "runtime/BrelixConsts.h"
#include "xlsx/styles.h"
#include "xlsx/workbook.h"
#include "xlsx/worksheet.h"

namespace brelix::design::testing {

namespace {

namespace C = brelix::BrelixConsts;

// The open wizard, driven as a user drives it.
class Wizard {
 public:
  explicit Wizard(TBrelixCreateTemplate& form) : form_(form) {}
  TBrelixCreateTemplate& Form() const { return form_; }
  template <class W>
  W* Child(const char* name) const {
    return form_.findChild<W*>(name);
  }

  // Clicks Add Band and the menu item of the word; false when the item is disabled.
  bool AddBand(const QString& word) const {
    QTest::mouseClick(Child<QPushButton>("btAddBand"), Qt::LeftButton);
    return ClickPopupItem(word);
  }
  // The enabled state of the Add Band menu's items, as "Title+ GroupHeader+ MasterData- ...".
  static bool ClickPopupItem(const QString& caption) {
    QApplication::processEvents();
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return false;
    for (QAction* a : menu->actions()) {
      if (a->text() != caption) continue;
      if (!a->isEnabled()) break;
      QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
      QApplication::processEvents();
      return true;
    }
    menu->close();
    return false;
  }
  QStringList Bands() const {
    QStringList names;
    for (int i = 0; i < Form().BandList().count(); ++i) names << Form().BandList().item(i)->text();
    return names;
  }
  void SelectBand(const QString& name) const {
    QListWidget& list = Form().BandList();
    for (int i = 0; i < list.count(); ++i)
      if (list.item(i)->text() == name) {
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualItemRect(list.item(i)).center());
        return;
      }
    QFAIL(qPrintable("no band " + name));
  }
  void ChooseDataSet(const QString& text) const {
    QLineEdit* edit = Form().DataSetBox().lineEdit();
    edit->setFocus();
    edit->selectAll();
    if (text.isEmpty())
      QTest::keyClick(edit, Qt::Key_Delete);
    else
      QTest::keyClicks(edit, text);
  }
  int FieldRow(const QString& name) const {
    QListWidget& list = Form().FieldList();
    for (int k = 0; k < list.count(); ++k)
      if (list.item(k)->data(Qt::UserRole + 1).toString() == name) return k;
    return -1;
  }
  void ClickField(const QString& name) const {
    QListWidget& list = Form().FieldList();
    const int k = FieldRow(name);
    QVERIFY2(k >= 0, qPrintable(name));
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualItemRect(list.item(k)).center());
  }
  // Selects the field and presses Space, which checks or unchecks it.
  void ToggleField(const QString& name) const {
    ClickField(name);
    QTest::keyClick(Form().FieldList().viewport(), Qt::Key_Space);
  }
  QStringList FieldTexts() const {
    QStringList texts;
    for (int k = 0; k < Form().FieldList().count(); ++k) texts << Form().FieldList().item(k)->text();
    return texts;
  }
  QStringList CheckedFields() const {
    QStringList names;
    for (int k = 0; k < Form().FieldList().count(); ++k)
      if (Form().FieldList().item(k)->checkState() == Qt::Checked)
        names << Form().FieldList().item(k)->data(Qt::UserRole + 1).toString();
    return names;
  }
  void ChooseAgg(const QString& function) const { ChooseText(&Form().AggFuncBox(), function); }
  void SetTemplate(const fs::path& file, const QString& sheet = "Sheet1") const {
    Child<QLineEdit>("edNewTemplateFilename")->setText(QString::fromStdString(file.string()));
    Child<QLineEdit>("edSheetName")->setText(sheet);
  }
  void Create() const { QTest::mouseClick(Child<QPushButton>("Button1"), Qt::LeftButton); }
  void Cancel() const { QTest::mouseClick(Child<QPushButton>("Button2"), Qt::LeftButton); }

 private:
  TBrelixCreateTemplate& form_;
};

// Opens the wizard of the component through its context menu and runs act in it; a wizard that
// act left open is closed without questions.
void RunWizard(PluginSession& s, const std::string& component, const std::function<void(Wizard&)>& act) {
  bool ran = false;
  WhenModal([&](QWidget* modal) {
    auto* form = qobject_cast<TBrelixCreateTemplate*>(modal);
    if (!form) return;
    ran = true;
    Wizard wizard(*form);
    act(wizard);
    if (form->isVisible()) form->QDialog::done(QDialog::Rejected);
  });
  PluginSession::MenuAction(*s.ContextMenu(component), "Create Template...")->trigger();
  QVERIFY(ran);
}

// A new report with bands of the types, in the order given.
TBrelix& NewReport(PluginSession& s, std::initializer_list<TBrelixBandType> types) {
  TBrelix& report = s.AddReport();
  for (TBrelixBandType t : types) report.Bands().AddBand(t);
  return report;
}

// The texts of a worksheet's row from column 1 up to the last filled one.
QStringList RowTexts(const xlsx::Worksheet& sheet, int row, int columns = 60) {
  QStringList texts;
  for (int c = 1; c <= columns; ++c) texts << QString::fromStdString(sheet.Value(row, c).text);
  while (!texts.isEmpty() && texts.back().isEmpty()) texts.pop_back();
  return texts;
}

struct BandState {
  std::string name, range, field_name, footer;
  friend bool operator==(const BandState&, const BandState&) = default;
};

std::vector<BandState> BandStates(const TBrelix& report) {
  std::vector<BandState> states;
  for (int i = 0; i < report.Bands().Count(); ++i) {
    const TBrelixBand& band = report.Bands().Items(i);
    BandState state{band.DisplayName(), band.Range(), {}, {}};
    if (const auto* header = dynamic_cast<const TBrelixGroupHeaderBand*>(&band)) {
      state.field_name = header->FieldName();
      state.footer = header->GetFooterBand();
    }
    states.push_back(state);
  }
  return states;
}

std::vector<std::string> Ranges(const TBrelix& report) {
  std::vector<std::string> ranges;
  for (int i = 0; i < report.Bands().Count(); ++i) ranges.push_back(report.Bands().Items(i).Range());
  return ranges;
}

// A query of the sample database with the columns C1 ... Cn (whole numbers).
void AddWideQuery(PluginSession& s, const std::string& name, int columns) {
  auto& query = dynamic_cast<data::TSqlQuery&>(
      s.Form().CreateComponent(*platform::FindClass("TSqlQuery"), name));
  query.SetDatabase(dynamic_cast<data::SqlDatabase*>(s.Form().Root().FindComponent("Db")));
  std::string sql = "select 1 as C1";
  for (int c = 2; c <= columns; ++c) sql += ", " + std::to_string(c) + " as C" + std::to_string(c);
  query.SQL().SetText(sql);
}

}  // namespace

class CreateTemplateTest : public QObject {
  Q_OBJECT

 private slots:
  // Bands by type from the Add Band menu: title, master, detail and summary once, group bands
  // any number of times, at most 21; entries follow their bands; every band a placeholder row.
  void BandsAreAddedByTypeAndKeepTheirEntries() {
    PluginSession s;
    TBrelix& report = NewReport(s, {brxbtTitle, brxbtMasterData, brxbtSummary});
    s.host.Then(platform::ColorValue{0x00FFCC}).Then(platform::ColorValue{0xCCFFFF});
    RunWizard(s, "Brelix1", [&](Wizard& w) {
      QCOMPARE(w.Bands(), (QStringList{"Title", "MasterData", "Summary"}));
      w.SelectBand("Summary");
      QCOMPARE(w.Child<QGroupBox>("gbData")->title(), QString("Data Fields (Summary)"));
      QCOMPARE(w.Child<QGroupBox>("gbBands")->title(), QString("Bands (Summary)"));
      QTest::mouseClick(w.Child<QPushButton>("btColor"), Qt::LeftButton);
      QVERIFY(w.AddBand("DetailData"));
      QCOMPARE(w.Bands(), (QStringList{"Title", "MasterData", "DetailData", "Summary"}));
      QCOMPARE(Ranges(report), (std::vector<std::string>{"A1:B1", "A2:B2", "A3:B3", "A4:B4"}));
      // Afterwards no band is selected: Font and Color say so.
      QCOMPARE(w.Child<QGroupBox>("gbBands")->title(), QString("Bands"));
      QTest::mouseClick(w.Child<QPushButton>("btFont"), Qt::LeftButton);
      QCOMPARE(s.host.messages.back(), std::string(C::MsgNoBands));
      // The Summary's colour moved with it: the colour dialog starts from it.
      w.SelectBand("Summary");
      QTest::mouseClick(w.Child<QPushButton>("btColor"), Qt::LeftButton);
      QCOMPARE(s.host.requests.back().color, platform::ColorValue{0x00FFCC});
      // Once-only types are disabled in both menus, group bands stay enabled.
      QVERIFY(!w.AddBand("Title"));
      QVERIFY(!w.AddBand("Summary"));
      for (int i = 0; i < 2; ++i) {
        QVERIFY(w.AddBand("GroupHeader"));
        QVERIFY(w.AddBand("GroupFooter"));
      }
      w.SelectBand("Summary");
      w.Form().BandContextMenu().popup(QPoint(10, 10));
      QApplication::processEvents();
      QMenu& add = *w.Form().BandContextMenu().findChild<QMenu*>("AddBand1");
      QStringList enabled;
      for (QAction* a : add.actions())
        if (a->isEnabled()) enabled << a->text();
      w.Form().BandContextMenu().close();
      QCOMPARE(enabled, (QStringList{"GroupHeader", "DetailHeader", "DetailFooter", "GroupFooter"}));
      // The Delete key deletes the selected band; the captions go back.
      w.SelectBand("DetailData");
      QTest::keyClick(&w.Form().BandList(), Qt::Key_Delete);
      QVERIFY(!w.Bands().contains("DetailData"));
      QCOMPARE(w.Child<QGroupBox>("gbData")->title(), QString("Data Fields"));
      // The 22nd band is refused with a message.
      while (report.Bands().Count() < BrelixWizardMaxBands) QVERIFY(w.AddBand("GroupHeader"));
      QVERIFY(w.AddBand("GroupFooter"));
      QCOMPARE(report.Bands().Count(), BrelixWizardMaxBands);
      QCOMPARE(s.host.messages.back(), BrelixFormat(C::MsgWizMaxBands, BrelixWizardMaxBands));
    });
    QCOMPARE(s.host.PendingAnswers(), std::size_t{0});
  }

  // Fields and aggregates of a master and a summary band, as the template shows them.
  void FieldsAndAggregatesReachTheTemplate() {
    PluginSession s;
    TBrelix& report = NewReport(s, {});
    const fs::path file = s.forms / "orders.xlsx";
    RunWizard(s, "Brelix1", [&](Wizard& w) {
      QVERIFY(w.AddBand("MasterData"));
      QVERIFY(w.AddBand("Summary"));
      w.SelectBand("MasterData");
      w.ChooseDataSet("Orders");
      QCOMPARE(report.DataSet(), s.Form().Root().FindComponent("Orders"));
      // A master band starts with every field checked.
      QCOMPARE(w.CheckedFields(), (QStringList{"OrderNo", "Region", "Manager", "Customer", "OrderDate"}));
      w.SelectBand("Summary");
      QCOMPARE(w.Form().DataSetBox().currentText(), QString("Orders"));
      QVERIFY(w.CheckedFields().isEmpty());
      QVERIFY(!w.Form().AggFuncBox().isEnabled());
      // A number proposes SUM, a text COUNT.
      w.ToggleField("OrderNo");
      QCOMPARE(w.Form().AggFuncBox().currentText(), QString("ffSum"));
      w.ToggleField("Customer");
      QCOMPARE(w.Form().AggFuncBox().currentText(), QString("ffCnt"));
      w.ToggleField("Region");
      w.ChooseAgg("ffMax");
      QCOMPARE(w.FieldTexts().mid(0, 4), (QStringList{"OrderNo (SUM)", "Region (MAX)", "Manager", "Customer (CNT)"}));
      // No function: the plain field, shown again when the field is selected again.
      w.ClickField("OrderNo");
      w.ChooseAgg("ffNone");
      w.SelectBand("MasterData");
      w.SelectBand("Summary");
      w.ClickField("OrderNo");
      QCOMPARE(w.Form().AggFuncBox().currentText(), QString("ffNone"));
      QVERIFY(w.Form().AggFuncBox().isEnabled());
      // Unchecking empties the field and its aggregate.
      w.ToggleField("Region");
      QVERIFY(!w.Form().AggFuncBox().isEnabled());
      QCOMPARE(w.FieldTexts().at(1), QString("Region"));
      // The summary's font and colour, through the host's dialogs.
      platform::FontChoice font{"DejaVu Serif", 14, true, true, true, false, platform::MakeColor(0x20, 0x40, 0x80)};
      s.host.Then(font).Then(platform::MakeColor(0xFF, 0xF0, 0xC0));
      QTest::mouseClick(w.Child<QPushButton>("btFont"), Qt::LeftButton);
      QTest::mouseClick(w.Child<QPushButton>("btColor"), Qt::LeftButton);
      QCOMPARE(s.host.requests.back().color, platform::ColorValue{0xFFFFFF});
      QCOMPARE(w.Child<QLabel>("lFontName")->text(), QString("DejaVu Serif 14"));
      w.SetTemplate(file, "Orders");
      w.Create();
    });
    auto book = xlsx::Workbook::Open(file);
    QCOMPARE(book->SheetCount(), 1);
    const xlsx::Worksheet& sheet = book->Sheet(0);
    QCOMPARE(sheet.Name(), std::string("Orders"));
    // Five fields make rows of six columns; the summary's totals from its first cell on.
    QCOMPARE(RowTexts(sheet, 1), (QStringList{"#Orders.OrderNo", "#Orders.Region", "#Orders.Manager",
                                              "#Orders.Customer", "#Orders.OrderDate"}));
    QCOMPARE(RowTexts(sheet, 2), (QStringList{"#Orders.OrderNo", "#COUNT(Orders.Customer)"}));
    QVERIFY(!sheet.HasFormula(2, 2));
    QCOMPARE(Ranges(report), (std::vector<std::string>{"A1:F1", "A2:F2"}));
    QCOMPARE(report.Template(), file.string());
    QCOMPARE(report.TemplSheet(), std::string("Orders"));
    const xlsx::FontInfo summary = book->Styles().Font(sheet.Style(2, 6));
    QCOMPARE(summary.name, std::string("DejaVu Serif"));
    QCOMPARE(summary.size, 14.0);
    QVERIFY(summary.bold && summary.italic && !summary.strikethrough);
    QVERIFY(summary.underline != xlsx::Underline::None);
    QCOMPARE(summary.color.value_or(0), xlsx::Rgb{0x204080});
    QCOMPARE(book->Styles().FillColor(sheet.Style(2, 1)).value_or(0), xlsx::Rgb{0xFFF0C0});
    const xlsx::FontInfo master = book->Styles().Font(sheet.Style(1, 1));
    QCOMPARE(master.name, std::string("MS Sans Serif"));
    QCOMPARE(master.size, 10.0);
    QVERIFY(!master.bold && master.underline == xlsx::Underline::None);
    // The new template is shown in the spreadsheet application.
    QCOMPARE(s.launched, QStringList{"calc-recorder --view " + QString::fromStdString(file.string())});
  }

  // A group header groups on its first checked field, which leaves the master row while a header
  // shows it; its footer is the group footer of its number.
  void GroupFieldsMoveBetweenHeaderAndMaster() {
    PluginSession s;
    TBrelix& report = NewReport(s, {brxbtGroupFooter, brxbtGroupHeader, brxbtMasterData});
    const fs::path file = s.forms / "groups.xlsx";
    RunWizard(s, "Brelix1", [&](Wizard& w) {
      w.SelectBand("MasterData");
      w.ChooseDataSet("Orders");
      w.SelectBand("GroupHeader1");
      QCOMPARE(w.Form().DataSetBox().currentText(), QString("Orders"));
      QVERIFY(w.CheckedFields().isEmpty());
      w.ToggleField("Region");
      auto& header = dynamic_cast<TBrelixGroupHeaderBand&>(report.Bands().Items(0));
      QCOMPARE(header.FieldName(), std::string("Region"));
      QCOMPARE(header.GetFooterBand(), std::string("GroupFooter1"));
      QCOMPARE(w.FieldTexts().at(1), QString("Region (Group Field)"));
      QVERIFY(w.Bands().contains("GroupFooter1 - GH1"));
      // The master row no longer shows Region.
      w.SelectBand("MasterData");
      QCOMPARE(w.CheckedFields(), (QStringList{"OrderNo", "Manager", "Customer", "OrderDate"}));
      // Unchecked in the header, Region comes back and the header groups on nothing.
      w.SelectBand("GroupHeader1");
      w.ToggleField("Region");
      QCOMPARE(header.FieldName(), std::string());
      w.SelectBand("MasterData");
      QCOMPARE(w.CheckedFields().size(), 5);
      // Checked again, and kept in the template: a footer's entry follows it through its new
      // display name.
      w.SelectBand("GroupHeader1");
      w.ToggleField("Region");
      w.SelectBand("GroupFooter1 - GH1");
      w.ToggleField("OrderNo");
      w.SetTemplate(file);
      w.Create();
    });
    auto book = xlsx::Workbook::Open(file);
    const xlsx::Worksheet& sheet = book->Sheet(0);
    QCOMPARE(BandStates(report)[0], (BandState{"GroupHeader1", "A1:E1", "Region", "GroupFooter1"}));
    QCOMPARE(RowTexts(sheet, 1), QStringList{"#Orders.Region"});
    QCOMPARE(RowTexts(sheet, 2), (QStringList{"#Orders.OrderNo", "#Orders.Manager", "#Orders.Customer",
                                              "#Orders.OrderDate"}));
    QCOMPARE(RowTexts(sheet, 3), QStringList{"#SUM(Orders.OrderNo)"});

    s.host.Then(MessageResult::No);
    RunWizard(s, "Brelix1", [&](Wizard& w) {
      w.SelectBand("GroupHeader1");
      // The header's field is found again at the next opening.
      QCOMPARE(w.FieldTexts().at(1), QString("Region (Group Field)"));
      // The last header deleted, the master's Region comes back by itself.
      QTest::keyClick(&w.Form().BandList(), Qt::Key_Delete);
      w.SelectBand("MasterData");
      QCOMPARE(w.CheckedFields().size(), 5);
      w.Cancel();
    });
    QCOMPARE(BandStates(report)[0], (BandState{"GroupHeader1", "A1:E1", "Region", "GroupFooter1"}));
  }

  // Cancel asks only after the report changed; No gives the report back as it was, bands with
  // their ranges, group fields and footer links, DataSet, Template and TemplSheet.
  void CancelRestoresTheReport() {
    PluginSession s;
    TBrelix& report = s.Report();
    const auto bands = BandStates(report);
    RunWizard(s, "Report", [&](Wizard& w) { w.Cancel(); });
    QVERIFY(s.host.messages.empty());

    for (const MessageResult answer : {MessageResult::No, MessageResult::Yes}) {
      s.host.Then(answer);
      RunWizard(s, "Report", [&](Wizard& w) {
        QVERIFY(w.AddBand("GroupHeader"));
        w.SelectBand("Title");
        QTest::keyClick(&w.Form().BandList(), Qt::Key_Delete);
        w.SelectBand("MasterData");
        w.ChooseDataSet("Items");
        QCOMPARE(report.DataSet(), s.Form().Root().FindComponent("Items"));
        w.ChooseDataSet("");
        QCOMPARE(report.DataSet(), nullptr);
        // A detail band's dataset is remembered for the detail bands, the report keeps its own.
        w.SelectBand("DetailData");
        w.ChooseDataSet("Items");
        QCOMPARE(report.DataSet(), nullptr);
        w.Cancel();
      });
      QCOMPARE(s.host.messages.back(), std::string(C::MsgSavePropertyChange));
      if (answer == MessageResult::No) {
        QVERIFY(BandStates(report) == bands);
        QCOMPARE(report.DataSet(), s.Form().Root().FindComponent("Orders"));
        QCOMPARE(report.Template(), std::string("sales.xlsx"));
        QCOMPARE(report.TemplSheet(), std::string("Report"));
      } else {
        QCOMPARE(report.Bands().Count(), 8);
        QCOMPARE(report.DataSet(), nullptr);
      }
    }
    // The detail dataset is shown again at the next opening.
    RunWizard(s, "Report", [&](Wizard& w) {
      w.SelectBand("DetailHeader");
      QCOMPARE(w.Form().DataSetBox().currentText(), QString("Items"));
      w.Cancel();
    });
  }

  // The template file: a name is needed; an existing file is opened and its sheet (any case)
  // overwritten only after Yes; a refusal writes nothing and keeps the wizard open.
  void ExistingTemplatesAreOverwrittenOnlyAfterYes() {
    PluginSession s;
    TBrelix& report = NewReport(s, {brxbtTitle});
    const fs::path file = s.forms / "existing.xlsx";
    {
      auto book = xlsx::Workbook::Create();
      book->Sheet(0).SetValue(3, 3, xlsx::CellValue::String("old"));
      book->AddSheet("Other").SetValue(1, 1, xlsx::CellValue::String("kept"));
      book->Save(file);
    }
    const std::string before = FileText(file);
    s.host.Then(MessageResult::No).Then(MessageResult::Yes);
    RunWizard(s, "Brelix1", [&](Wizard& w) {
      w.SetTemplate("  ");
      w.Create();
      QCOMPARE(s.host.messages.back(), std::string(C::MsgTemplFNameNotDef));
      w.SetTemplate(file, "sheet1");
      w.Create();
      QCOMPARE(s.host.messages.back(), std::string("Sheet \"sheet1\" already exists. Overwrite?"));
      QVERIFY(w.Form().isVisible());
      QCOMPARE(FileText(file), before);
      QCOMPARE(report.Template(), std::string());
      w.Create();
      QVERIFY(!w.Form().isVisible());
    });
    auto book = xlsx::Workbook::Open(file);
    QCOMPARE(book->Sheet(0).Name(), std::string("Sheet1"));
    // No band has fields: every band is one cell, the title's name in it.
    QCOMPARE(RowTexts(book->Sheet(0), 1), QStringList{"Title"});
    QVERIFY(book->Sheet(0).Value(3, 3).text.empty());
    QCOMPARE(book->Sheet(1).Value(1, 1).text, std::string("kept"));
    QCOMPARE(report.Bands().Items(0).Range(), std::string("A1:A1"));
    QCOMPARE(report.TemplSheet(), std::string("sheet1"));
  }

  // Ranges from before the wizard keep their first cell; rows reach column AA and beyond; a
  // dataset has at most 51 fields in a band; a range that is no cell range changes nothing.
  void RowsStartAtTheBandsFirstCell() {
    PluginSession s;
    AddWideQuery(s, "Wide", 53);
    TBrelix& report = NewReport(s, {brxbtTitle, brxbtMasterData, brxbtSummary});
    report.SetDataSet(dynamic_cast<platform::DataSet*>(s.Form().Root().FindComponent("Wide")));
    report.Bands().Items(0).SetRange("C5:F7");
    report.Bands().Items(1).SetRange("$A$10");
    report.Bands().Items(2).SetRange("12:13");
    const fs::path file = s.forms / "wide.xlsx";
    RunWizard(s, "Brelix1", [&](Wizard& w) {
      w.SelectBand("MasterData");
      QCOMPARE(w.Form().FieldList().count(), 53);
      QCOMPARE(w.CheckedFields().size(), BrelixWizardMaxFields);
      QVERIFY(!(w.Form().FieldList().item(51)->flags() & Qt::ItemIsEnabled));
      report.Bands().Items(2).SetRange("12x");
      w.SetTemplate(file);
      w.Create();
      QCOMPARE(s.host.messages.back(), BrelixFormat(C::MsgWizBadRange, "Summary", "12x"));
      QVERIFY(!fs::exists(file));
      QCOMPARE(report.Bands().Items(0).Range(), std::string("C5:F7"));
      report.Bands().Items(2).SetRange("12:13");
      w.Create();
    });
    QCOMPARE(Ranges(report), (std::vector<std::string>{"C5:BB5", "A10:AZ10", "A12:AZ12"}));
    auto book = xlsx::Workbook::Open(file);
    const xlsx::Worksheet& sheet = book->Sheet(0);
    QCOMPARE(sheet.Value(5, 3).text, std::string("Title"));
    QCOMPARE(sheet.Value(10, 27).text, std::string("#Wide.C27"));
    QCOMPARE(sheet.Value(10, 51).text, std::string("#Wide.C51"));
    QVERIFY(sheet.Value(10, 52).text.empty());
    QCOMPARE(book->Styles().Font(sheet.Style(10, 52)).name, std::string("MS Sans Serif"));
  }

  // A template made by the wizard from the sample database runs as a report with the brelix
  // command, and LibreOffice's totals equal the data.
  void WizardTemplateRunsWithTheCommand() {
    if (!brelix::testing::HaveLibreOffice()) QSKIP("LibreOffice is not installed");
    PluginSession s;
    TBrelix& report = NewReport(s, {});
    RunWizard(s, "Brelix1", [&](Wizard& w) {
      for (const char* word : {"Title", "GroupHeader", "MasterData", "DetailData", "GroupFooter", "Summary"})
        QVERIFY(w.AddBand(word));
      w.SelectBand("MasterData");
      w.ChooseDataSet("Orders");
      w.SelectBand("GroupHeader1");
      w.ToggleField("Region");
      w.SelectBand("DetailData");
      w.ChooseDataSet("Items");
      QCOMPARE(w.CheckedFields(), (QStringList{"Product", "Quantity", "Price", "Amount"}));
      for (const QString footer : {"GroupFooter1 - GH1", "Summary"}) {
        w.SelectBand(footer);
        w.ChooseDataSet("Items");
        w.ToggleField("Amount");
        // The driver gives an expression column without a declared type as text: COUNT is
        // proposed, SUM chosen.
        w.ChooseAgg("ffSum");
        // A text field is counted: the count is of the values, texts too.
        w.ToggleField("Product");
        QCOMPARE(w.FieldTexts(), (QStringList{"Product (CNT)", "Quantity", "Price", "Amount (SUM)"}));
      }
      // Totals of the detail's fields leave the report's dataset as it was.
      QCOMPARE(report.DataSet(), s.Form().Root().FindComponent("Orders"));
      w.SelectBand("MasterData");
      w.SelectBand("Summary");
      QCOMPARE(w.Form().DataSetBox().currentText(), QString("Items"));
      w.SetTemplate("wizard.xlsx", "Report");
      w.Create();
    });
    QVERIFY(fs::exists(s.forms / "wizard.xlsx"));
    s.Form().Save();
    const fs::path out = s.forms / "out.xlsx";
    const std::string command = std::string(BRELIX_COMMAND) + " run '" + (s.forms / "sales.form").string() +
                                "' --report Brelix1 --no-progress -o '" + out.string() + "' >/dev/null";
    QCOMPARE(std::system(command.c_str()), 0);
    const auto csv = brelix::testing::SheetsAsCsv(out, {"Report"}, s.forms);
    const std::string text = csv.at("Report");
    // The data: the group totals of the East region, and the whole report.
    auto query = [&](const std::string& sql) {
      const std::string db = (fs::path(s.dir.path().toStdString()) / "build" / "sales.db").string();
      const std::string run = "sqlite3 '" + db + "' \"" + sql + "\" > '" + (s.forms / "q.txt").string() + "'";
      if (std::system(run.c_str()) != 0) return std::string();
      std::string value = FileText(s.forms / "q.txt");
      while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
      return value;
    };
    const std::string items = "from items i join orders o on o.order_no = i.order_no";
    const std::string east_sum = query("select round(sum(quantity * price), 2) " + items + " where o.region = 'East'");
    const std::string east_count = query("select count(*) " + items + " where o.region = 'East'");
    const std::string all_sum = query("select round(sum(quantity * price), 2) " + items);
    const std::string all_count = query("select count(*) " + items);
    QVERIFY(!all_sum.empty());
    std::vector<std::vector<std::string>> rows;
    {
      std::istringstream lines(text);
      for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> cells;
        std::istringstream in(line);
        for (std::string cell; std::getline(in, cell, ',');) {
          if (cell.size() >= 2 && cell.front() == '"') cell = cell.substr(1, cell.size() - 2);
          cells.push_back(cell);
        }
        rows.push_back(cells);
      }
    }
    // Footer and summary rows are the rows of two numbers: the count, then the sum. The first is
    // the East group's footer, the last the summary.
    auto is_number = [](const std::string& t) {
      return !t.empty() && t.find_first_not_of("0123456789.-") == std::string::npos;
    };
    std::vector<std::vector<std::string>> totals;
    for (auto row : rows) {
      std::erase(row, std::string());
      if (row.size() == 2 && is_number(row[0]) && is_number(row[1])) totals.push_back(row);
    }
    QVERIFY2(totals.size() >= 2, text.c_str());
    auto number = [](const std::string& t) { return std::stod(t); };
    const std::string report_text = text + "\nexpected East " + east_count + " " + east_sum + ", all " + all_count +
                                    " " + all_sum;
    QVERIFY2(totals.front()[0] == east_count, report_text.c_str());
    QVERIFY2(number(totals.front()[1]) == number(east_sum), report_text.c_str());
    QVERIFY2(totals.back()[0] == all_count, report_text.c_str());
    QVERIFY2(number(totals.back()[1]) == number(all_sum), report_text.c_str());
  }
};

}  // namespace brelix::design::testing

QTEST_MAIN(brelix::design::testing::CreateTemplateTest)
#include "create_template_test.moc"
