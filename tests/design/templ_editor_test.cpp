// The template editor window in both modes, driven through its two routines with the real
// window: captions and texts, blank and missing files, unknown sheet names and bad ranges,
// Cancel, a cell being edited blocking OK, the band overlay, and handing the workbook to the
// spreadsheet application.

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <functional>

#include "design/BrelixTemplEditor.h"
#include "design/spreadsheet_app.h"
#include "platform/form_reader.h"
#include "platform/locale.h"
#include "platform/scripted_design_host.h"
#include "runtime/Brelix.h"
#include "xlsx/workbook.h"

namespace brelix {

namespace fs = std::filesystem;

namespace {

// Calls act with the template editor once its modal loop runs.
void WhenOpen(std::function<void(TBrelixTemplEditor&)> act) {
  // Polls on every pass of the event loop through a zero-interval timer owned by qApp, so it must
  // be armed before the call that opens the editor, because that call blocks in the window's modal
  // loop until the window closes.
  auto* timer = new QTimer(qApp);
  timer->setInterval(0);
  QObject::connect(timer, &QTimer::timeout, [timer, act] {
    // Another modal window may be active first; qobject_cast then yields null and the timer simply
    // keeps polling until the template editor itself is up.
    auto* form = qobject_cast<TBrelixTemplEditor*>(QApplication::activeModalWidget());
    if (!form) return;
    // Stopping the timer before act runs means act runs only once, even when act enters another
    // event loop such as a message box.
    timer->stop();
    timer->deleteLater();
    act(*form);
  });
  timer->start();
}

void Click(QToolButton& button) { QTest::mouseClick(&button, Qt::LeftButton); }

// Selects from the centre of cell (r1, c1) to the centre of cell (r2, c2), given as row then
// column, just as a mouse drag would; for example, (2, 2) to (3, 3) gives B2:C3.
void Drag(design::SheetView& view, int r1, int c1, int r2, int c2) {
  QWidget* vp = view.viewport();
  QTest::mousePress(vp, Qt::LeftButton, {}, view.CellRect(r1, c1).center());
  QTest::mouseMove(vp, view.CellRect(r2, c2).center());
  QTest::mouseRelease(vp, Qt::LeftButton, {}, view.CellRect(r2, c2).center());
}

// BRELIX_EXAMPLES is a folder path given to the build; the sales example holds a Report sheet and
// a merged A1:E1 title.
std::string SampleTemplate() { return std::string(BRELIX_EXAMPLES) + "/sales/sales.xlsx"; }

}  // namespace

class TemplEditorTest : public QObject {
  Q_OBJECT

 private slots:
  // Runs before every test, so the captions and hints compared below are always the English texts.
  void init() { platform::SetCurrentLocale("en-US"); }

  void EditModeShowsItsTextsAndSavesToANewTemporaryFile() {
    // Installing the scripted host for this scope means any message the editor shows is recorded
    // in host.messages and not shown on screen.
    platform::ScriptedDesignHost host;
    platform::ScopedDesignHost installed(host);
    QString title, ok, cancel, hint;
    bool maximized = false;
    // The texts are only captured inside the window; they are compared after
    // BrelixEditStoredTemplate returns, once the window is closed.
    WhenOpen([&](TBrelixTemplEditor& form) {
      title = form.windowTitle();
      ok = form.OKButton().text();
      cancel = form.CancelButton().text();
      hint = form.Hint().text();
      maximized = form.windowState() & Qt::WindowMaximized;
      QCOMPARE(form.Sheet().Workbook()->Sheet(form.Sheet().CurrentSheet()).Name(), std::string("Report"));
      form.Sheet().SelectAddress("B6");
      // Typing into the sheet opens the cell editor, and Return commits the text into B6.
      QTest::keyClicks(&form.Sheet(), "#Items.Name");
      QTest::keyClick(form.Sheet().Editor(), Qt::Key_Return);
      Click(form.OKButton());
    });
    std::string result;
    // The lowercase sheet name still opens the Report sheet, which the check on the current
    // sheet's name confirms.
    BrelixEditStoredTemplate(SampleTemplate(), "report", result);
    QCOMPARE(title, QString::fromStdString(SampleTemplate()) + " - editing stored template");
    QCOMPARE(ok, QString("Save && Exit"));  // shown as "Save & Exit", as "&&" shows on a button
    QCOMPARE(cancel, QString("Cancel"));
    QCOMPARE(hint, QString("Edit the template and push the \"Save & Exit\" button to save it."));
    QVERIFY(maximized);
    QVERIFY(!result.empty());
    // The saved template goes to a new temporary file whose name starts with BRE; the caller must
    // delete it, as the test does below.
    QVERIFY(fs::path(result).filename().string().starts_with("BRE"));
    const auto book = xlsx::Workbook::Open(result);
    // Value(row, column): (6, 2) is B6, which holds the typed text; C6 keeps its old field, so the
    // rest of the template is saved unchanged.
    QCOMPARE(book->SheetByName("Report").Value(6, 2), xlsx::CellValue::String("#Items.Name"));
    QCOMPARE(book->SheetByName("Report").Value(6, 3), xlsx::CellValue::String("#Items.Quantity"));
    fs::remove(result);
  }

  void EditModeWithoutAFileStartsAnEmptyWorkbook() {
    WhenOpen([](TBrelixTemplEditor& form) {
      QCOMPARE(form.Sheet().Workbook()->SheetCount(), 1);
      QVERIFY(!form.Sheet().Workbook()->Sheet(0).UsedRange());
      Click(form.OKButton());
    });
    std::string result;
    // A blank file name counts as no file at all, so the editor starts a workbook with one empty
    // sheet, and OK still writes it to a temporary file.
    BrelixEditStoredTemplate("  ", "", result);
    QVERIFY(fs::exists(result));
    QCOMPARE(xlsx::Workbook::Open(result)->SheetCount(), 1);
    fs::remove(result);
  }

  void ACellBeingEditedBlocksOk() {
    platform::ScriptedDesignHost host;
    platform::ScopedDesignHost installed(host);
    bool stayed_open = false;
    WhenOpen([&](TBrelixTemplEditor& form) {
      form.Sheet().SelectAddress("A3");
      // F2 opens the cell editor on A3 without typing anything, so a cell is being edited but no
      // value has changed.
      QTest::keyClick(&form.Sheet(), Qt::Key_F2);
      QVERIFY(form.Sheet().IsEditing());
      // While a cell is still being edited, OK only shows an error and leaves the window open; the
      // state is read straight after the click.
      Click(form.OKButton());
      stayed_open = form.isVisible() && form.Sheet().IsEditing();
      // Return commits the edit, so the second OK closes the window.
      QTest::keyClick(form.Sheet().Editor(), Qt::Key_Return);
      Click(form.OKButton());
    });
    std::string result;
    BrelixEditStoredTemplate(SampleTemplate(), "Report", result);
    QVERIFY(stayed_open);
    // Exactly one message, so only the first OK was refused.
    QCOMPARE(host.messages, std::vector<std::string>{"Save currently edited cell and try again."});
    QCOMPARE(host.requests.front().message_kind, platform::MessageBoxKind::Error);
    QVERIFY(!result.empty());
    fs::remove(result);

    // In select-range mode too.
    host.messages.clear();
    WhenOpen([&](TBrelixTemplEditor& form) {
      // Select mode blocks OK in the same way; Escape drops the edit, after which OK closes the
      // window and returns true.
      QTest::keyClicks(&form.Sheet(), "x");
      Click(form.OKButton());
      QTest::keyClick(form.Sheet().Editor(), Qt::Key_Escape);
      Click(form.OKButton());
    });
    std::string range = "A1";
    QVERIFY(BrelixGetRangePropVal(SampleTemplate(), "Report", range));
    // The list was cleared before this window opened, so a size of 1 is the single refusal shown
    // here.
    QCOMPARE(host.messages.size(), std::size_t(1));
  }

  void CancelInEitherModeReturnsNothing() {
    WhenOpen([](TBrelixTemplEditor& form) {
      form.Sheet().SelectAddress("C3");
      QTest::keyClicks(&form.Sheet(), "changed");
      QTest::keyClick(form.Sheet().Editor(), Qt::Key_Return);
      Click(form.CancelButton());
    });
    // A value that is already set shows that Cancel empties the result and does not leave it as it
    // was.
    std::string result = "previous";
    BrelixEditStoredTemplate(SampleTemplate(), "Report", result);
    QCOMPARE(result, std::string());

    QString cancel_text;
    WhenOpen([&](TBrelixTemplEditor& form) {
      cancel_text = form.CancelButton().text();
      form.Sheet().SelectAddress("B2:C3");
      Click(form.CancelButton());
    });
    std::string range = "A5:F7";
    // In select mode, Cancel returns false and leaves the caller's range unchanged even though a
    // different range was selected.
    QVERIFY(!BrelixGetRangePropVal(SampleTemplate(), "Report", range));
    QCOMPARE(range, std::string("A5:F7"));
    QCOMPARE(cancel_text, QString("Cancel"));
  }

  void SelectModeSelectsTheCurrentRangeAndReturnsTheNewOne() {
    QString title, ok, hint, at_start;
    WhenOpen([&](TBrelixTemplEditor& form) {
      title = form.windowTitle();
      ok = form.OKButton().text();
      hint = form.Hint().text();
      // Read before the drag: the window opens with the caller's range already selected.
      at_start = form.Sheet().SelectionAddress();
      Drag(form.Sheet(), 2, 2, 3, 3);
      Click(form.OKButton());
    });
    std::string range = "A5:F7";
    QVERIFY(BrelixGetRangePropVal(SampleTemplate(), "Report", range));
    QCOMPARE(at_start, QString("A5:F7"));
    QCOMPARE(QString::fromStdString(range), QString("B2:C3"));
    QCOMPARE(title, QString("Select range"));
    QCOMPARE(ok, QString("Select && Exit"));
    QCOMPARE(hint, QString("Select range and push the \"Select & Exit\" button."));
  }

  // A file that does not exist is no error in select mode; the sheet is simply empty.
  void SelectModeWithAMissingFileShowsAnEmptySheet() {
    WhenOpen([](TBrelixTemplEditor& form) {
      QVERIFY(!form.Sheet().Workbook()->Sheet(0).UsedRange());
      // CellRect(4, 3) is row 4, column 3, so a single click selects C4, and a range of one cell
      // comes back without a colon.
      QTest::mouseClick(form.Sheet().viewport(), Qt::LeftButton, {}, form.Sheet().CellRect(4, 3).center());
      Click(form.OKButton());
    });
    std::string range;
    QVERIFY(BrelixGetRangePropVal("/nonexistent/folder/template.xlsx", "Report", range));
    QCOMPARE(range, std::string("C4"));
  }

  void AnInvalidRangeDoesNotStopTheWindow() {
    // The range cannot be parsed, yet the window still opens, and OK returns whatever is selected.
    WhenOpen([](TBrelixTemplEditor& form) { Click(form.OKButton()); });
    std::string range = "A5:!!";
    QVERIFY(BrelixGetRangePropVal(SampleTemplate(), "Report", range));
    // The selection the workbook was saved with: A1, which lies in the merged A1:E1.
    QCOMPARE(QString::fromStdString(range), QString("A1:E1"));
  }

  // A workbook of two sheets whose active sheet is the second, so that falling back to the active
  // sheet can be told apart from taking the first.
  void AMissingSheetNameLeavesTheActiveSheet() {
    QTemporaryDir dir;
    const std::string file = dir.filePath("two.xlsx").toStdString();
    {
      auto book = xlsx::Workbook::Create();
      book->AddSheet("Data").SetValue(1, 1, xlsx::CellValue::String("data"));
      book->SetActiveSheet(1);
      // Saved inside its own scope, so the book is released before the editor opens the file.
      book->Save(file);
    }
    int shown_missing = -1, shown_named = -1;
    WhenOpen([&](TBrelixTemplEditor& form) {
      shown_missing = form.Sheet().CurrentSheet();
      Click(form.CancelButton());
    });
    std::string range;
    // An unknown sheet name falls back to the workbook's active sheet, index 1.
    BrelixGetRangePropVal(file, "NoSuchSheet", range);
    WhenOpen([&](TBrelixTemplEditor& form) {
      shown_named = form.Sheet().CurrentSheet();
      Click(form.CancelButton());
    });
    // SHEET1 still finds the first sheet, index 0, so sheet names match regardless of case.
    BrelixGetRangePropVal(file, "SHEET1", range);
    QCOMPARE(shown_missing, 1);
    QCOMPARE(shown_named, 0);
  }

  void AFileThatCannotBeOpenedReachesTheCaller() {
    QTemporaryDir dir;
    const std::string file = dir.filePath("not-a-workbook.xlsx").toStdString();
    { std::ofstream(file) << "plain text"; }
    std::string result = "previous";
    // A file that is not a workbook makes the editing routine throw to its caller, and the result
    // is already emptied when it does.
    QVERIFY_THROWS_EXCEPTION(std::exception, BrelixEditStoredTemplate(file, "", result));
    QCOMPARE(result, std::string());
  }

  void SelectModeShowsTheReportsBands() {
    std::vector<design::BandOverlay> shown;
    WhenOpen([&](TBrelixTemplEditor& form) {
      shown = form.Sheet().Bands();
      Click(form.CancelButton());
    });
    // The sample form's report and its eight bands.
    auto module = platform::LoadForm(std::string(BRELIX_EXAMPLES) + "/sales/sales.form");
    // The report comes from the sample form read by the form reader; its bands are passed to the
    // editor as the fourth argument.
    auto* sample = dynamic_cast<TBrelix*>(module->FindComponent("Report"));
    QVERIFY(sample);
    std::string range = "A3:E3";
    BrelixGetRangePropVal(SampleTemplate(), "Report", range, &sample->Bands());
    // Captured from the open window: eight band overlays, the first named Title and covering rows
    // 1 to 2.
    QCOMPARE(shown.size(), std::size_t(8));
    QCOMPARE(shown.front().name, QString("Title"));
    QCOMPARE(shown.front().first_row, 1);
    QCOMPARE(shown.front().last_row, 2);
  }

  void HandsTheWorkbookToTheSpreadsheetApplication() {
    platform::ScriptedDesignHost host;
    platform::ScopedDesignHost installed(host);
    // The variable's first word is taken as the program and the remaining words as its first
    // arguments: fakecalc, then --calc and --norestore.
    qputenv("BRELIX_SPREADSHEET", "fakecalc --calc --norestore");
    QString program;
    QStringList arguments;
    // The launcher is replaced, so no program is started; returning true reports the launch as a
    // success.
    design::SetSpreadsheetLauncher([&](const QString& p, const QStringList& a) {
      program = p;
      arguments = a;
      return true;
    });
    WhenOpen([](TBrelixTemplEditor& form) {
      form.Sheet().SelectAddress("A2");
      QTest::keyClicks(&form.Sheet(), "Edited here");
      QTest::keyClick(form.Sheet().Editor(), Qt::Key_Return);
      // Edited here was committed to A2 just before, so the file handed over must already hold it,
      // and Reload becomes available afterwards.
      form.findChild<QAction*>("OpenInSpreadsheetAction")->trigger();
      QVERIFY(form.findChild<QAction*>("ReloadAction")->isEnabled());
      Click(form.CancelButton());
    });
    std::string result;
    BrelixEditStoredTemplate(SampleTemplate(), "Report", result);
    // Both the launcher and the variable are global, so they are reset before any later test runs.
    design::SetSpreadsheetLauncher({});
    qunsetenv("BRELIX_SPREADSHEET");
    QCOMPARE(program, QString("fakecalc"));
    QCOMPARE(arguments.size(), 3);
    QCOMPARE(arguments.mid(0, 2), (QStringList{"--calc", "--norestore"}));
    QVERIFY(arguments[2].endsWith(".xlsx"));
    const auto book = xlsx::Workbook::Open(arguments[2].toStdString());
    // Value(2, 1) is A2: the edit made in the window reached the workbook the spreadsheet
    // application was given.
    QCOMPARE(book->SheetByName("Report").Value(2, 1), xlsx::CellValue::String("Edited here"));
    fs::remove(arguments[2].toStdString());
    // With a launch that succeeds, no message is shown.
    QVERIFY(host.messages.empty());
  }
};

}  // namespace brelix

// Creates the QApplication that the modal windows and WhenOpen's timer need, then runs every
// private slot of the class.
QTEST_MAIN(brelix::TemplEditorTest)
#include "templ_editor_test.moc"
