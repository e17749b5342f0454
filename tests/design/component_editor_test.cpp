// The report component in the designer with the plug-in loaded: its palette entry, the verbs of
// its component editor (enabled states, the stored template in the template editor window, the
// template file handed to the spreadsheet application on its sheet, the preview), and the
// property editors of the report and its bands, driven through the module window's context menu
// and the object inspector; every question is answered from the test's script.

#include <QStatusBar>
#include <fstream>
#include <regex>

#include "design/BrelixCreateTemplate.h"
#include "design/BrelixPreview.h"
#include "design/BrelixTemplEditor.h"
#include "platform/design_registry.h"
#include "plugin_session.h"
#include "runtime/BrelixConsts.h"
#include "xlsx/workbook.h"
#include "xlsx/zip_package.h"

namespace brelix::design::testing {

namespace {

namespace C = brelix::BrelixConsts;

// Calls act with the template editor once its modal loop runs.
void WhenEditorOpen(std::function<void(TBrelixTemplEditor&)> act) {
  WhenModal([act](QWidget* modal) {
    if (auto* form = qobject_cast<TBrelixTemplEditor*>(modal)) act(*form);
  });
}

// The enabled states of "Template..." and "Preview..." in the component's context menu, and
// whether "Create Template..." is there and enabled: "TPC", "tp-" and so on.
QString VerbStates(const PluginSession& s, const std::string& component) {
  auto menu = s.ContextMenu(component);
  QString states;
  for (auto [caption, letter] : {std::pair{"Template...", 't'}, {"Preview...", 'p'}, {"Create Template...", 'c'}}) {
    QAction* a = PluginSession::MenuAction(*menu, caption);
    states += !a ? QChar('-') : a->isEnabled() ? QChar(letter).toUpper() : QChar(letter);
  }
  return states;
}

// A workbook of three worksheets with a chart sheet between the first two.
fs::path WorkbookWithChartSheet(const fs::path& folder) {
  auto book = xlsx::Workbook::Create();
  book->AddSheet("Second");
  book->AddSheet("Third");
  const fs::path plain = folder / "plain.xlsx", charts = folder / "charts.xlsx";
  book->Save(plain);
  xlsx::ZipReader zip(plain);
  xlsx::ZipWriter writer(charts);
  for (const std::string& name : zip.Names()) {
    std::string text = zip.Read(name);
    if (name == "xl/workbook.xml") {
      const std::size_t end = text.find("/>", text.find("<sheet ")) + 2;
      text.insert(end, "<sheet name=\"Chart\" sheetId=\"9\" r:id=\"rIdChart\"/>");
    } else if (name == "xl/_rels/workbook.xml.rels") {
      text.insert(text.rfind("</Relationships>"),
                  "<Relationship Id=\"rIdChart\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                  "relationships/chartsheet\" Target=\"chartsheets/sheet1.xml\"/>");
    } else if (name == "[Content_Types].xml") {
      text.insert(text.rfind("</Types>"),
                  "<Override PartName=\"/xl/chartsheets/sheet1.xml\" ContentType=\"application/"
                  "vnd.openxmlformats-officedocument.spreadsheetml.chartsheet+xml\"/>");
    }
    writer.Add(name, text);
  }
  writer.Add("xl/chartsheets/sheet1.xml",
             "<chartsheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetViews>"
             "<sheetView workbookViewId=\"0\"/></sheetViews></chartsheet>");
  writer.Commit();
  return charts;
}

QStringList ComboItems(QComboBox* combo) {
  QStringList items;
  for (int i = 0; combo && i < combo->count(); ++i) items << combo->itemText(i);
  return items;
}

std::string Bytes(const fs::path& file) { return FileText(file); }

}  // namespace

class ComponentEditorTest : public QObject {
  Q_OBJECT

 private slots:
  void TheReportIsOnThePalettePageBrelix() {
    PluginSession s;
    QVERIFY(platform::PaletteClasses("Brelix") == std::vector<const platform::ClassInfo*>{&TBrelix::StaticClass()});
    s.Trigger("palette_TBrelix");
    QCOMPARE(s.Form().SelectedComponents().at(0)->Name(), std::string("Brelix1"));
  }

  // The verbs' enabled states follow where the report's template is.
  void VerbsAreEnabledWhereATemplateIsFound() {
    PluginSession s;
    QCOMPARE(VerbStates(s, "Report"), QString("TPC"));
    TBrelix& fresh = s.AddReport();
    QCOMPARE(VerbStates(s, "Brelix1"), QString("tpC"));
    // A sub-report without a template uses its master's.
    s.Report().SetSubReport(&fresh);
    QCOMPARE(VerbStates(s, "Brelix1"), QString("TPC"));
    // A cycle of sub-reports without templates ends without one.
    TBrelix& other = s.AddReport();
    other.SetSubReport(&fresh);
    fresh.SetSubReport(&other);
    s.Report().SetSubReport(nullptr);
    QCOMPARE(VerbStates(s, "Brelix1"), QString("tpC"));
    // StoreInDFM without a stored template yet: a new one can be made, nothing can run.
    fresh.SetStoreInDFM(true);
    QCOMPARE(VerbStates(s, "Brelix1"), QString("TpC"));
    // A template naming a missing file finds nothing.
    s.Report().SetTemplate("missing.xlsx");
    QCOMPARE(VerbStates(s, "Report"), QString("tpC"));
  }

  // "Template..." with StoreInDFM and no stored template: a new workbook, saved into the form.
  void TemplateVerbMakesANewStoredTemplate() {
    PluginSession s;
    TBrelix& report = s.AddReport();
    report.SetStoreInDFM(true);
    report.SetTemplSheet("Sheet1");
    s.Form().SetModified(false);
    QString caption;
    WhenEditorOpen([&](TBrelixTemplEditor& form) {
      caption = form.windowTitle();
      QTest::keyClicks(&form.Sheet(), "Stored");
      QTest::keyClick(&form.Sheet(), Qt::Key_Return);
      QTest::mouseClick(&form.OKButton(), Qt::LeftButton);
    });
    s.ContextMenu("Brelix1")->actions().at(0)->trigger();
    QCOMPARE(caption, QString(C::MsgTEdtEdtCapt));
    QVERIFY(report.HasStoredTempl());
    QVERIFY(s.Form().IsModified());
    QCOMPARE(VerbStates(s, "Brelix1"), QString("TPC"));
    // Edited again, cancelled: the stored template stays as it was.
    const auto stored = report.StoredTemplate();
    WhenEditorOpen([](TBrelixTemplEditor& form) {
      QVERIFY(form.windowTitle().endsWith(C::MsgTEdtEdtCapt));
      QCOMPARE(form.Sheet().Workbook()->Sheet(0).Value(1, 1).text, std::string("Stored"));
      QTest::mouseClick(&form.CancelButton(), Qt::LeftButton);
    });
    s.ContextMenu("Brelix1")->actions().at(0)->trigger();
    QVERIFY(report.StoredTemplate() == stored);
    QVERIFY(s.host.messages.empty());
  }

  // A template file goes to the spreadsheet application, its TemplSheet the sheet it opens on.
  void TemplateVerbHandsTheFileOverOnTemplSheet() {
    PluginSession s;
    fs::copy_file(fs::path(BRELIX_TEST_FIXTURES) / "xlsx" / "template.xlsx", s.forms / "two.xlsx");
    s.Report().SetTemplate("two.xlsx");
    s.Report().SetTemplSheet("notes");
    s.ContextMenu("Report")->actions().at(0)->trigger();
    QCOMPARE(s.launched, QStringList{"calc-recorder --view " + QString::fromStdString((s.forms / "two.xlsx").string())});
    QCOMPARE(xlsx::Workbook::Open(s.forms / "two.xlsx")->ActiveSheet(), 1);
    // A file the engine cannot read is named in the message.
    std::ofstream(s.forms / "two.xlsx") << "not a workbook";
    s.ContextMenu("Report")->actions().at(0)->trigger();
    QCOMPARE(s.host.messages.size(), std::size_t{1});
    QVERIFY(s.host.messages[0].starts_with("Error opening file \"" + (s.forms / "two.xlsx").string() + "\" in Excel. \r\n"));
    QCOMPARE(s.launched.size(), 1);
  }

  // "Preview..." runs the sample report inside the progress window and shows it in a sheet window.
  void PreviewShowsTheReport() {
    PluginSession s;
    bool progress_shown = false;
    WhenModal([&](QWidget* modal) { progress_shown = modal->windowTitle() == "Sales by region"; });
    s.ContextMenu("Report")->actions().at(1)->trigger();
    QVERIFY(s.host.messages.empty());
    QVERIFY(progress_shown);
    TBrelixPreviewWindow* preview = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* p = qobject_cast<TBrelixPreviewWindow*>(w)) preview = p;
    QVERIFY(preview && preview->isVisible());
    QCOMPARE(preview->windowTitle(), QString("Preview - Report"));
    QCOMPARE(preview->File(), QString::fromStdString(s.Report().ReportFile()));
    QCOMPARE(preview->Sheet().Workbook()->Sheet(0).Value(1, 1).text, std::string("Sales 2026"));
    QCOMPARE(preview->Sheet().Workbook()->Sheet(0).Value(3, 1).text, std::string("East"));
    preview->close();
  }

  // "Create Template..." opens the report's wizard modally; while it is open the verb brings it
  // to the front instead of opening a second one.
  void CreateTemplateOpensTheWizardOnce() {
    PluginSession s;
    QStringList captions;
    int wizards = 0;
    WhenModal([&](QWidget* modal) {
      captions << modal->windowTitle();
      s.ContextMenu("Report")->actions().at(2)->trigger();
      for (QWidget* w : QApplication::topLevelWidgets()) wizards += qobject_cast<TBrelixCreateTemplate*>(w) ? 1 : 0;
      QCOMPARE(QApplication::activeModalWidget(), modal);
      qobject_cast<TBrelixCreateTemplate*>(modal)->reject();
    });
    s.ContextMenu("Report")->actions().at(2)->trigger();
    QCOMPARE(captions, QStringList{"Create Template (Report)"});
    QCOMPARE(wizards, 1);
    QVERIFY(s.host.messages.empty());
  }

  // Typing template names in the inspector.
  void TemplateNamesAreCheckedWhenTyped() {
    PluginSession s;
    s.ClickComponent("Report");
    const std::string missing_text = "missing.xlsx";
    for (const std::string& missing : {missing_text, (s.forms / "missing.xlsx").string()}) {
      TypeText(s.Editor<QLineEdit>("Template"), QString::fromStdString(missing));
      QCOMPARE(s.host.messages.back(), "File \"" + missing + "\" does not exist. ");
      QCOMPARE(s.Report().Template(), std::string("sales.xlsx"));
    }
    // The same name in other letters and blanks changes nothing: TemplSheet stays.
    s.Form().SetModified(false);
    TypeText(s.Editor<QLineEdit>("Template"), " SALES.xlsx ");
    QCOMPARE(s.Report().Template(), std::string("sales.xlsx"));
    QCOMPARE(s.Report().TemplSheet(), std::string("Report"));
    QVERIFY(!s.Form().IsModified());
    // One leading backslash is dropped before the project directory is put in front.
    TypeText(s.Editor<QLineEdit>("Template"), "\\sales.xlsx");
    QCOMPARE(s.Report().Template(), std::string("\\sales.xlsx"));
    QCOMPARE(VerbStates(s, "Report"), QString("TPC"));
    s.ClickComponent("Report");
    QLineEdit* edit = s.Editor<QLineEdit>("Template");
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(s.Report().Template(), std::string());
    QCOMPARE(s.Report().TemplSheet(), std::string());
    QVERIFY2(s.host.messages.size() == 2, s.host.messages.back().c_str());
  }

  // The "..." of Template opens the workbook dialog; a stored template is asked about first.
  void ChoosingATemplateAsksAboutTheStoredOne() {
    PluginSession s;
    TBrelix& report = s.Report();
    report.LoadStoredTemplateFromFile((s.forms / "sales.xlsx").string());
    report.SetTemplSheet("Report");
    fs::copy_file(s.forms / "sales.xlsx", s.forms / "other.xlsx");
    s.ClickComponent("Report");
    s.host.Then(s.forms / "other.xlsx").Then(MessageResult::Cancel);
    s.ClickDialogButton("Template");
    const platform::FileDialogOptions& dialog = s.host.requests.at(0).file;
    QCOMPARE(dialog.default_extension, std::string("xlsx"));
    QCOMPARE(dialog.filters.at(0).patterns, std::string("*.xlsx *.xlsm *.xltx"));
    QVERIFY(dialog.must_exist);
    QCOMPARE(s.host.requests.at(1).text, std::string(C::MsgReg0));
    QVERIFY(report.HasStoredTempl() && report.StoreInDFM());
    QCOMPARE(report.Template(), std::string());
    QCOMPARE(report.TemplSheet(), std::string("Report"));
    // Answered Yes, the stored template goes to the chosen file, which the report then names.
    s.host.Then(s.forms / "other.xlsx").Then(MessageResult::Yes).Then(s.forms / "saved.xlsx");
    s.ClickDialogButton("Template");
    QCOMPARE(Bytes(s.forms / "saved.xlsx"), Bytes(s.forms / "sales.xlsx"));
    QVERIFY(!report.HasStoredTempl());
    QCOMPARE(report.Template(), (s.forms / "other.xlsx").string());
    QCOMPARE(s.host.PendingAnswers(), std::size_t{0});
  }

  // Switching StoreInDFM off with each answer of the question; on again with a missing file.
  void StoreInDFMAsksBeforeTheStoredTemplateGoes_data() {
    QTest::addColumn<int>("answer");
    QTest::addRow("cancel") << int(MessageResult::Cancel);
    QTest::addRow("no") << int(MessageResult::No);
    QTest::addRow("yes") << int(MessageResult::Yes);
  }
  void StoreInDFMAsksBeforeTheStoredTemplateGoes() {
    QFETCH(int, answer);
    PluginSession s;
    TBrelix& report = s.Report();
    s.ClickComponent("Report");
    ChooseText(s.Editor<QComboBox>("StoreInDFM"), "True");
    QVERIFY(report.HasStoredTempl() && report.StoreInDFM());
    QCOMPARE(report.Template(), std::string());
    QCOMPARE(report.TemplSheet(), std::string("Report"));
    s.host.Then(MessageResult(answer));
    if (answer == int(MessageResult::Yes)) s.host.Then(s.forms / "kept.xlsx");
    ChooseText(s.Editor<QComboBox>("StoreInDFM"), "False");
    QCOMPARE(s.host.requests.at(0).text, std::string(C::MsgReg0));
    if (answer == int(MessageResult::Cancel)) {
      QVERIFY(report.HasStoredTempl() && report.StoreInDFM());
      QCOMPARE(report.TemplSheet(), std::string("Report"));
    } else if (answer == int(MessageResult::No)) {
      QVERIFY(!report.HasStoredTempl() && !report.StoreInDFM());
      QCOMPARE(report.TemplSheet(), std::string());
      const std::regex saved("The template has been saved to file \"(.*)\"\\.");
      std::smatch m;
      QVERIFY(std::regex_match(s.host.messages.back(), m, saved));
      QCOMPARE(Bytes(m[1].str()), Bytes(s.forms / "sales.xlsx"));
      fs::remove(m[1].str());
    } else {
      QVERIFY(!report.HasStoredTempl() && !report.StoreInDFM());
      QCOMPARE(report.Template(), (s.forms / "kept.xlsx").string());
      QCOMPARE(report.TemplSheet(), std::string("Report"));
      QCOMPARE(Bytes(s.forms / "kept.xlsx"), Bytes(s.forms / "sales.xlsx"));
    }
  }

  void StoreInDFMWithAMissingFileEmptiesTemplate() {
    PluginSession s;
    s.Report().SetTemplate("gone.xlsx");
    s.ClickComponent("Report");
    ChooseText(s.Editor<QComboBox>("StoreInDFM"), "True");
    QVERIFY(s.Report().StoreInDFM() && !s.Report().HasStoredTempl());
    QCOMPARE(s.Report().Template(), std::string());
    QVERIFY(s.host.messages.empty());
  }

  // The worksheet list: worksheets only, in workbook order; none without a template.
  void TemplSheetListsTheWorksheets() {
    PluginSession s;
    s.Report().SetTemplate(WorkbookWithChartSheet(s.forms).string());
    s.ClickComponent("Report");
    QCOMPARE(ComboItems(s.Editor<QComboBox>("TemplSheet")), QStringList({"Sheet1", "Second", "Third", ""}));
    s.AddReport();
    QCOMPARE(ComboItems(s.Editor<QComboBox>("TemplSheet")), QStringList{""});
    QVERIFY(s.host.messages.empty());
  }

  // Reports A, B, C with A -> B -> C: C offers none of them, A offers B and C.
  void SubReportNeverOffersACycle() {
    PluginSession s;
    TBrelix& a = s.AddReport();
    TBrelix& b = s.AddReport();
    TBrelix& c = s.AddReport();
    a.SetSubReport(&b);
    b.SetSubReport(&c);
    s.Form().Modified();
    s.ClickComponent("Brelix3");
    QCOMPARE(ComboItems(s.Editor<QComboBox>("SubReport")), QStringList({"", "Report"}));
    s.ClickComponent("Brelix1");
    QCOMPARE(ComboItems(s.Editor<QComboBox>("SubReport")).join(','), QString(",Brelix2,Brelix3,Report"));
    ChooseText(s.Editor<QComboBox>("SubReport"), "Brelix3");
    QVERIFY(a.SubReport() == &c);
  }

  // Band properties: the group header's field list and footer list, and the range picked in the
  // template editor window over the report's bands, kept in the saved form.
  void BandPropertiesOfTheGroupHeader() {
    PluginSession s;
    TBrelix& report = s.Report();
    TBrelixBand& header = report.Bands().Items(1);
    QCOMPARE(header.BandType(), brxbtGroupHeader);
    s.Form().SetSelection({&header});
    QApplication::processEvents();
    const QStringList fields = ComboItems(s.Editor<QComboBox>("FieldName"));
    QVERIFY2(fields.contains("Region") && fields.contains("Manager"), qPrintable(fields.join(',')));
    QCOMPARE(ComboItems(s.Editor<QComboBox>("FooterBand")), QStringList{"GroupFooter1"});
    QCOMPARE(s.Editor<QComboBox>("FooterBand")->lineEdit()->maxLength(), 32);
    int overlay = 0;
    QString start;
    WhenEditorOpen([&](TBrelixTemplEditor& form) {
      overlay = int(form.Sheet().Bands().size());
      start = form.Sheet().SelectionAddress();
      form.Sheet().SelectAddress("A3:E4");
      QTest::mouseClick(&form.OKButton(), Qt::LeftButton);
    });
    s.ClickDialogButton("Range");
    QCOMPARE(overlay, 8);
    QCOMPARE(start, QString("A3:E3"));
    QCOMPARE(header.Range(), std::string("A3:E4"));
    QCOMPARE(s.Editor<QLineEdit>("Range")->text(), QString("A3:E4"));
    s.Form().Save();
    QVERIFY(FileText(s.forms / "sales.form").find("Bands.Range = 'A3:E4'") != std::string::npos);
    // A report without DataSet gives no fields.
    report.SetDataSet(nullptr);
    s.Form().SetSelection({&report});
    s.Form().SetSelection({&header});
    QCOMPARE(ComboItems(s.Editor<QComboBox>("FieldName")), QStringList{"Region"});
    QVERIFY(s.host.messages.empty());
  }
};

}  // namespace brelix::design::testing

QTEST_MAIN(brelix::design::testing::ComponentEditorTest)
#include "component_editor_test.moc"
