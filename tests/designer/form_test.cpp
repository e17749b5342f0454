// Forms in the designer: opened and saved byte for byte, edited in the inspector and saved,
// components added from the palette, deleted and renamed in the module window, and the
// question about unsaved changes.

#include <QCheckBox>
#include <fstream>
#include <QDialogButtonBox>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

#include "data/sql_query.h"
#include "designer/string_list_dialog.h"
#include "designer_fixture.h"
#include "platform/dataset.h"
#include "platform/design_registry.h"
#include "platform/form_reader.h"
#include "platform/form_writer.h"
#include "runtime/Brelix.h"

namespace brelix::designer::testing {

namespace pf = brelix::platform;
using Answer = pf::ScriptedDesignHost::Answer;

namespace {

// A component class with an enumeration, as plug-ins bring them.
class TTestGauge : public pf::Component {
  // The macro's StaticClass is the function defined below.
  BRELIX_PERSISTENT_CLASS
 public:
  enum class Kind { gkNone, gkBar, gkDial };
  Kind GetKind() const { return kind_; }
  void SetKind(Kind kind) { kind_ = kind; }

 private:
  Kind kind_ = Kind::gkNone;
};

// Built once, on the first call, and then returned for every later call.
const pf::ClassInfo& TTestGauge::StaticClass() {
  static pf::ClassInfo info = [] {
    pf::ClassInfo c("TTestGauge", &pf::Component::StaticClass(), [] { return std::make_unique<TTestGauge>(); });
    pf::PropertyList<TTestGauge> p(c);
    // The names are listed in the enum's order, so index i stands for Kind(i); the default of 0 is
    // gkNone.
    p.Enumeration<Kind>("Kind", {"gkNone", "gkBar", "gkDial"}, &TTestGauge::GetKind, &TTestGauge::SetKind)
        .Default(std::int64_t{0});
    return c;
  }();
  return info;
}

std::unique_ptr<pf::Component> ReadBack(const fs::path& file) { return pf::LoadForm(file); }

}  // namespace

class FormTest : public QObject {
  Q_OBJECT

 private slots:
  // Registering under the Test page gives the palette action that InspectorEditsAreSaved triggers
  // as palette_TTestGauge.
  void initTestCase() { pf::RegisterComponents("Test", {&TTestGauge::StaticClass()}); }

  void SavedUnchangedComesBackByteForByte() {
    Session s;
    const fs::path file = s.CopySample();
    QVERIFY(s.window->OpenForm(file));
    QCOMPARE(s.Form().IsModified(), false);
    // An unmodified form is saved back to exactly the bytes of the sample it was copied from.
    s.Trigger("actionSave");
    QCOMPARE(FileText(file), FileText(fs::path(BRELIX_EXAMPLES) / "sales" / "sales.form"));
  }

  void AFormWithEventsOpensAndKeepsThem() {
    // The designer has none of the program's methods: the event names are kept as they are.
    Session s;
    const fs::path file = fs::path(s.dir.path().toStdString()) / "full_report.form";
    fs::copy_file(fs::path(BRELIX_TEST_FIXTURES) / "full_report.form", file);
    QVERIFY(s.window->OpenForm(file));
    s.ClickComponent("Report");
    // Changing the title marks the form modified, so Save writes all of it again, while event
    // handler names that the designer cannot resolve are kept as text.
    TypeText(s.Editor<QLineEdit>("Title"), "Renamed");
    s.Trigger("actionSave");
    const std::string saved = FileText(file);
    QVERIFY(saved.find("OnGetFieldValue = ReportGetFieldValue") != std::string::npos);
    QVERIFY(saved.find("OnSetCellValue = ReportSetCellValue") != std::string::npos);
    QVERIFY(saved.find("Title = 'Renamed'") != std::string::npos);
  }

  void ChangedFormsAreWrittenByTheFormWriter() {
    // A change and its undoing leave the form written in the writer's layout, which reads
    // back and writes again to the same bytes.
    Session s;
    const fs::path file = s.CopySample();
    QVERIFY(s.window->OpenForm(file));
    s.ClickComponent("Report");
    // The title is changed and then set back, so the form is modified but holds the sample's
    // values; Save writes it in the form writer's layout.
    TypeText(s.Editor<QLineEdit>("Title"), "Changed");
    TypeText(s.Editor<QLineEdit>("Title"), "Sales by region");
    s.Trigger("actionSave");
    const std::string written = FileText(file);
    QCOMPARE(written, pf::WriteForm(*ReadBack(fs::path(BRELIX_EXAMPLES) / "sales" / "sales.form")));
    // Closing and reopening the written file and then changing and restoring FileName writes the
    // same bytes again, so the writer's output reads back stably.
    s.Trigger("actionClose");
    QVERIFY(s.window->OpenForm(file));
    s.ClickComponent("Db");
    TypeText(s.Editor<QLineEdit>("FileName"), "other.db");
    TypeText(s.Editor<QLineEdit>("FileName"), "../../build/sales.db");
    s.Trigger("actionSave");
    QCOMPARE(FileText(file), written);
  }

  void InspectorEditsAreSaved() {
    Session s;
    const fs::path file = s.CopySample();
    QVERIFY(s.window->OpenForm(file));
    // A component added from the palette is selected, so the inspector shows its Kind.
    s.Trigger("palette_TTestGauge");
    ChooseText(s.Editor<QComboBox>("Kind"), "gkDial");
    s.ClickComponent("Report");
    TypeText(s.Editor<QLineEdit>("Title"), "Sales by manager");
    // Toggling hour cursor off; the set read back below lacks brxoHourCursor, so the sample had it
    // on.
    s.Editor<QCheckBox>("Options.brxoHourCursor")->click();
    ChooseText(s.Editor<QComboBox>("DataSet"), "Items");
    QVERIFY(s.Form().IsModified());
    // An asterisk after the file name in the window title marks unsaved changes.
    QVERIFY(s.window->windowTitle().startsWith("sales.form*"));
    s.Trigger("actionSave");
    QVERIFY(!s.Form().IsModified());

    auto root = ReadBack(file);
    auto& report = dynamic_cast<TBrelix&>(*root->FindComponent("Report"));
    QCOMPARE(report.Title(), std::string("Sales by manager"));
    QCOMPARE(report.Options(), TBrelixOptions({brxoShowProgress, brxoTotalsAsFormula, brxoVisibleWhenError}));
    QCOMPARE(static_cast<pf::Component*>(report.DataSet()), root->FindComponent("Items"));
    auto& gauge = dynamic_cast<TTestGauge&>(*root->FindComponent("TestGauge1"));
    QCOMPARE(gauge.GetKind(), TTestGauge::Kind::gkDial);
  }

  void QueryFromThePaletteGetsSql() {
    Session s;
    const fs::path file = s.CopySample();
    QVERIFY(s.window->OpenForm(file));
    s.Trigger("palette_TSqlQuery");
    QCOMPARE(s.Form().SelectedComponents().front()->Name(), std::string("SqlQuery1"));
    ChooseText(s.Editor<QComboBox>("Database"), "Db");
    // Armed before the click because the SQL button opens the string list dialog modally, and the
    // click does not return until the dialog closes.
    WhenModal([](QWidget* dialog) {
      auto* lines = dialog->findChild<QPlainTextEdit*>("lines");
      QTest::keyClicks(lines, "select region");
      QTest::keyClick(lines, Qt::Key_Return);
      QTest::keyClicks(lines, "  from regions");
      dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    QTest::mouseClick(s.Editor<QToolButton>("SQL"), Qt::LeftButton);
    // A string list is shown in the inspector only by its line count.
    QCOMPARE(s.Editor<QLineEdit>("SQL")->text(), QString("(2 lines)"));
    s.Trigger("actionSave");

    auto root = ReadBack(file);
    auto& query = dynamic_cast<data::TSqlQuery&>(*root->FindComponent("SqlQuery1"));
    // Lines are joined with a newline, and the leading spaces of the second line are kept.
    QCOMPARE(query.SQL().Text(), std::string("select region\n  from regions"));
    QCOMPARE(static_cast<pf::Component*>(query.Database()), root->FindComponent("Db"));
  }

  void ACollectionGetsItemsInItsEditorWindow() {
    Session s;
    const fs::path file = s.CopySample();
    QVERIFY(s.window->OpenForm(file));
    s.ClickComponent("Report");
    // The sample's dictionary already has one item.
    QCOMPARE(s.Editor<QLineEdit>("Dictionary")->text(), QString("(1 item)"));
    QTest::mouseClick(s.Editor<QToolButton>("Dictionary"), Qt::LeftButton);
    auto* editor = s.window->findChild<QDialog*>("collectionWindow");
    QVERIFY(editor && editor->isVisible());
    QTest::mouseClick(editor->findChild<QPushButton*>("add"), Qt::LeftButton);
    // The new item is selected, and the inspector shows its properties.
    TypeText(s.Editor<QLineEdit>("FieldName"), "Region");
    auto* items = editor->findChild<QListWidget*>("items");
    QCOMPARE(items->count(), 2);
    // Row 0 is the sample's item, so deleting it leaves only the new Region item.
    items->setCurrentRow(0);
    QTest::mouseClick(editor->findChild<QPushButton*>("delete"), Qt::LeftButton);
    QCOMPARE(items->count(), 1);
    s.Trigger("actionSave");

    auto root = ReadBack(file);
    const auto& dictionary = dynamic_cast<TBrelix&>(*root->FindComponent("Report")).Dictionary();
    QCOMPARE(dictionary.Count(), std::size_t{1});
    QCOMPARE(std::get<std::string>(pf::GetPropertyValue(dictionary.Item(0), "FieldName")), std::string("Region"));
    // The editor closes with the component holding its collection.
    s.ClickComponent("Report");
    // Deleting the report closes its collection window; posted deletions are flushed so that
    // findChild no longer sees the window.
    QTest::keyClick(&s.Module().List(), Qt::Key_Delete);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!s.window->findChild<QDialog*>("collectionWindow"));
  }

  // Each row runs the test once: with the Delete key and with the Edit menu.
  void DeletingAReferencedComponentClearsTheReferences_data() {
    QTest::addColumn<bool>("from_menu");
    QTest::newRow("Del key") << false;
    QTest::newRow("Edit > Delete") << true;
  }
  void DeletingAReferencedComponentClearsTheReferences() {
    QFETCH(bool, from_menu);
    Session s;
    const fs::path file = s.CopySample();
    QVERIFY(s.window->OpenForm(file));
    s.ClickComponent("Orders");
    if (from_menu)
      s.Trigger("actionDelete");
    else
      QTest::keyClick(&s.Module().List(), Qt::Key_Delete);
    QVERIFY(!s.Form().Root().FindComponent("Orders"));
    s.Trigger("actionSave");

    auto root = ReadBack(file);
    // The report's DataSet and the data source's DataSet pointed at Orders and are now null.
    QVERIFY(!dynamic_cast<TBrelix&>(*root->FindComponent("Report")).DataSet());
    QVERIFY(!dynamic_cast<pf::DataSource&>(*root->FindComponent("OrdersSource")).DataSet());
    // No line ends in Orders any more, so no reference to it is left; OrdersSource does not match,
    // because Source follows the name.
    QVERIFY(FileText(file).find("Orders\n") == std::string::npos);
  }

  void SeveralSelectedShareAnEdit() {
    Session s;
    QVERIFY(s.window->OpenForm(s.CopySample()));
    s.ClickComponent("Orders");
    // Ctrl-click adds Items to the selection that holds Orders.
    s.ClickComponent("Items", Qt::ControlModifier);
    QCOMPARE(s.Form().SelectedComponents().size(), std::size_t{2});
    // The queries share a database, but their data sources differ: that value shows empty.
    QCOMPARE(s.Editor<QComboBox>("Database")->currentText(), QString("Db"));
    QCOMPARE(s.Editor<QComboBox>("DataSource")->currentText(), QString());
    ChooseText(s.Editor<QComboBox>("DataSource"), "OrdersSource");
    for (const char* name : {"Orders", "Items"})
      QCOMPARE(static_cast<pf::Component*>(dynamic_cast<data::TSqlQuery&>(*s.Form().Root().FindComponent(name)).DataSource()),
               s.Form().Root().FindComponent("OrdersSource"));
  }

  void RenameWithF2() {
    Session s;
    const fs::path file = s.CopySample();
    QVERIFY(s.window->OpenForm(file));
    s.ClickComponent("Items");
    s.RenameSelected("Lines");
    QVERIFY(s.Form().Root().FindComponent("Lines"));
    // Renaming changes the open form only; the file still holds the old name until it is saved.
    QVERIFY(FileText(file).find("Lines") == std::string::npos);
    // A name in use is refused with a message, and the old name stays.
    s.ClickComponent("Lines");
    // Db is already taken, so the rename is refused with one message and the name Lines stays.
    s.RenameSelected("Db");
    QVERIFY(s.Form().Root().FindComponent("Lines"));
    QCOMPARE(s.host.messages.size(), std::size_t{1});
  }

  // Columns: the answer to the save question, whether the form closes, whether the change is
  // written, and whether the window's close box is used in place of the Close action.
  void ClosingAModifiedFormAsks_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<bool>("saved");
    QTest::addColumn<bool>("close_box");
    QTest::newRow("save") << int(pf::MessageResult::Yes) << true << true << false;
    QTest::newRow("discard") << int(pf::MessageResult::No) << true << false << false;
    QTest::newRow("cancel") << int(pf::MessageResult::Cancel) << false << false << false;
    QTest::newRow("close box, discard") << int(pf::MessageResult::No) << true << false << true;
    QTest::newRow("close box, cancel") << int(pf::MessageResult::Cancel) << false << false << true;
  }
  void ClosingAModifiedFormAsks() {
    QFETCH(int, answer);
    QFETCH(bool, closed);
    QFETCH(bool, saved);
    QFETCH(bool, close_box);
    Session s;
    const fs::path file = s.CopySample();
    QVERIFY(s.window->OpenForm(file));
    s.ClickComponent("Report");
    TypeText(s.Editor<QLineEdit>("Title"), "Changed");
    // Queued before closing, since the question is answered from the script as soon as it is
    // asked.
    s.host.Then(Answer{pf::MessageResult(answer)});
    if (close_box) {
      s.window->findChild<QMdiArea*>("modules")->activeSubWindow()->close();
      QApplication::processEvents();
    } else {
      s.Trigger("actionClose");
    }
    QCOMPARE(s.host.requests.back().text, std::string("Save changes to sales.form?"));
    QCOMPARE(s.window->OpenModules().empty(), closed);
    // The changed title is found in the file only when the answer was Yes.
    QCOMPARE(FileText(file).find("Changed") != std::string::npos, saved);
  }

  void QuitAsksForEveryModifiedForm() {
    Session s;
    QVERIFY(s.window->OpenForm(s.CopySample("a.form")));
    s.Trigger("palette_TSqlQuery");
    QVERIFY(s.window->OpenForm(s.CopySample("b.form")));
    s.Trigger("palette_TCsvDataSet");
    const fs::path c = s.dir.filePath("c.form").toStdString();
    // Answers are used in the order they are asked: a gets No and is discarded, b gets Yes and is
    // saved, and the new untitled form gets Yes and then the file name c, which makes four
    // requests in all.
    s.host.Then(Answer{pf::MessageResult::No}).Then(Answer{pf::MessageResult::Yes});
    s.host.Then(Answer{pf::MessageResult::Yes}).Then(Answer{c});
    s.Trigger("actionNew");
    s.Trigger("palette_TMemDataSet");
    s.Trigger("actionQuit");
    QVERIFY(s.window->OpenModules().empty());
    QCOMPARE(s.host.requests.size(), std::size_t{4});
    QVERIFY(FileText(s.dir.filePath("a.form").toStdString()).find("SqlQuery1") == std::string::npos);
    QVERIFY(FileText(s.dir.filePath("b.form").toStdString()).find("CsvDataSet1") != std::string::npos);
    QVERIFY(FileText(c).find("object MemDataSet1: TMemDataSet") != std::string::npos);
  }

  void OpenAndRecentFiles() {
    Session s;
    const fs::path a = s.CopySample("a.form");
    const fs::path b = s.CopySample("b.form");
    // Each Open action takes one scripted file name, a and then b.
    s.host.Then(Answer{a}).Then(Answer{b});
    s.Trigger("actionOpen");
    s.Trigger("actionOpen");
    QCOMPARE(s.window->OpenModules().size(), std::size_t{2});
    // The most recently opened file comes first.
    QCOMPARE(s.window->RecentFiles(), QStringList({QString::fromStdString(b.string()), QString::fromStdString(a.string())}));
    // A file that is not a form is refused with a message naming it.
    const fs::path bad = s.dir.filePath("bad.form").toStdString();
    // A class the designer does not know makes the file no form it can open.
    std::ofstream(bad) << "object X: TNoSuchClass\nend\n";
    s.host.Then(Answer{bad});
    s.Trigger("actionOpen");
    // The bad file is not opened; the message names it, and the two forms already open stay open.
    QCOMPARE(s.window->OpenModules().size(), std::size_t{2});
    QVERIFY(s.host.messages.back().find("bad.form") != std::string::npos);
  }
};

}  // namespace brelix::designer::testing

// Creates the QApplication and runs the private slots; data-driven slots run once for each row of
// their _data function.
QTEST_MAIN(brelix::designer::testing::FormTest)
#include "form_test.moc"
