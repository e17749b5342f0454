// The sheet view driven with keys and the mouse: selecting by address and by dragging, typing
// a field marker with the typed-text rules, formatting with undo, saving through the engine and
// reading the file back with the engine and openpyxl, and drawing a sheet with merges, borders,
// fills, number formats, hidden rows and columns and a frozen pane.

#include <QLineEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>
#include <cstdlib>
#include <filesystem>

#include "design/number_format.h"
#include "design/sheet_view.h"
#include "platform/locale.h"
#include "platform/scripted_design_host.h"
#include "xlsx/workbook.h"
#include "tests/support/openpyxl.h"

namespace brelix::design {

namespace fs = std::filesystem;

namespace {

// True when the colours differ by a few steps at most per channel (antialiased edges, blending).
bool Near(const QColor& a, const QColor& b) {
  // Alpha is ignored and each channel may differ by up to 12, so (245, 8, 0) still counts as pure
  // red.
  return std::abs(a.red() - b.red()) <= 12 && std::abs(a.green() - b.green()) <= 12 && std::abs(a.blue() - b.blue()) <= 12;
}

// Rows and columns are 1-based, row first: Center(view, 2, 2) is the middle of B2, which is why a
// drag from (2, 2) to (3, 3) selects B2:C3.
QPoint Center(const SheetView& view, int row, int col) { return view.CellRect(row, col).center(); }

// Events go to the viewport, not the view, because CellRect positions are in viewport coordinates.
// There is a single move between press and release, so the view has to settle the drag from that
// one move event.
void Drag(SheetView& view, QPoint from, QPoint to) {
  QWidget* vp = view.viewport();
  QTest::mousePress(vp, Qt::LeftButton, {}, from);
  QTest::mouseMove(vp, to);
  QTest::mouseRelease(vp, Qt::LeftButton, {}, to);
}

// A workbook written by openpyxl with what the view has to draw.
constexpr const char* kRenderScript = R"(
import sys, datetime, openpyxl
from openpyxl.styles import Font, PatternFill, Border, Side, Alignment
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Render"
ws["A1"] = "Merged"
ws.merge_cells("A1:C1")
ws["A1"].fill = PatternFill("solid", fgColor="FF0000")
ws["A1"].font = Font(bold=True, color="FFFFFF")
ws["A1"].alignment = Alignment(horizontal="center")
ws["B3"] = 1234.5
ws["B3"].number_format = "#,##0.00"
ws["B3"].fill = PatternFill("solid", fgColor="00FF00")
ws["C4"].border = Border(bottom=Side(style="thick", color="0000FF"))
ws["A5"] = 0.25
ws["A5"].number_format = "0%"
ws["A6"] = datetime.date(2026, 3, 1)
ws["A6"].number_format = "dd.mm.yyyy"
ws["A8"] = "after the hidden row"
ws.column_dimensions["B"].width = 20
ws.column_dimensions["D"].hidden = True
ws.row_dimensions[3].height = 30
ws.row_dimensions[7].hidden = True
ws.freeze_panes = "B3"
wb.save(sys.argv[1])
)";

}  // namespace

// Every slot runs on a fresh view built in init and dropped in cleanup, so undo stacks, workbooks
// and selections never carry over between slots.
class SheetViewTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    // The locale is reset before each slot because TypesInTheUsersLanguage switches to de-DE, and
    // later slots expect English text such as "1,234.50".
    platform::SetCurrentLocale("en-US");
    view_ = std::make_unique<SheetView>();
    view_->resize(900, 500);
    view_->show();
    // Clicks, key presses and viewport grabs need a view that is shown and exposed; otherwise the
    // pixels and cell rectangles they use are not laid out yet.
    QVERIFY(QTest::qWaitForWindowExposed(view_.get()));
  }
  // Destroying the view here also discards its undo stack and unsaved workbook.
  void cleanup() { view_.reset(); }

 private:
  // Opens the workbook kRenderScript writes into dir.
  void OpenRendered(const QTemporaryDir& dir) {
    const QString file = dir.filePath("render.xlsx");
    // The script goes to python inside single quotes, which only works while kRenderScript
    // contains no single quote. The file path follows as sys.argv[1].
    const std::string command = "/usr/bin/python3 -c '" + std::string(kRenderScript) + "' '" + file.toStdString() + "'";
    QCOMPARE(std::system(command.c_str()), 0);
    view_->OpenFile(file.toStdString());
  }

 private slots:

  void SelectsFromAnAddressThenByDragging() {
    // An address that parses returns true and replaces the selection. A string that does not parse
    // returns false and keeps the old selection, as the last two checks show.
    QVERIFY(view_->SelectAddress("A5:F7"));
    QCOMPARE(view_->SelectionAddress(), QString("A5:F7"));
    Drag(*view_, Center(*view_, 2, 2), Center(*view_, 3, 3));
    QCOMPARE(view_->SelectionAddress(), QString("B2:C3"));
    QVERIFY(!view_->SelectAddress("not a range"));
    QCOMPARE(view_->SelectionAddress(), QString("B2:C3"));
  }

  void SelectsWithTheKeyboardRowsAndColumns() {
    QVERIFY(view_->SelectAddress("B2"));
    // Shift with the arrows moves the far corner away from the anchor B2, so Right then Down gives
    // B2:C3.
    QTest::keyClick(view_.get(), Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(view_.get(), Qt::Key_Down, Qt::ShiftModifier);
    QCOMPARE(view_->SelectionAddress(), QString("B2:C3"));
    // A click in the row header (x inside HeaderLeft) at row 4's height selects the whole row,
    // written "4:4". The click above the cells at column 3 gives "C:C".
    QTest::mouseClick(view_->viewport(), Qt::LeftButton, {}, QPoint(view_->HeaderLeft() / 2 + 5, Center(*view_, 4, 1).y()));
    QCOMPARE(view_->SelectionAddress(), QString("4:4"));
    QTest::mouseClick(view_->viewport(), Qt::LeftButton, {}, QPoint(Center(*view_, 1, 3).x(), view_->HeaderTop() / 2));
    QCOMPARE(view_->SelectionAddress(), QString("C:C"));
    // Dollar signs are accepted on input but dropped from SelectionAddress.
    QVERIFY(view_->SelectAddress("$B$2:$D$9"));
    QCOMPARE(view_->SelectionAddress(), QString("B2:D9"));
  }

  void MergedCellsAreSelectedWhole() {
    // The range reads first row, first column, last row, last column, so this merges B2:D3. A drag
    // from A1 into B2's corner would give A1:B2, but the selection grows to cover the whole merge,
    // giving A1:D3.
    view_->Workbook()->Sheet(0).Merge({2, 2, 3, 4});
    view_->SelectAddress("A1");
    Drag(*view_, Center(*view_, 1, 1), QPoint(view_->CellRect(2, 2).left() + 3, view_->CellRect(2, 2).top() + 3));
    QCOMPARE(view_->SelectionAddress(), QString("A1:D3"));
  }

  void TypesAFieldMarkerFormatsItBoldAndSaves() {
    platform::ScriptedDesignHost host;
    // The scripted host stays installed until the end of the slot, so every message the view
    // raises lands in host.messages instead of a dialog.
    platform::ScopedDesignHost installed(host);
    view_->SelectAddress("B3");
    // Typing on the view itself starts the cell editor. Return commits the text and moves the
    // selection one row down, from B3 to B4.
    QTest::keyClicks(view_.get(), "#Items.Amount");
    QVERIFY(view_->IsEditing());
    QTest::keyClick(view_->Editor(), Qt::Key_Return);
    QVERIFY(!view_->IsEditing());
    QCOMPARE(view_->SelectionAddress(), QString("B4"));
    // Numbers, percentages and formulas as the user's language reads them.
    QTest::keyClicks(view_.get(), "12.5%");
    QTest::keyClick(view_->Editor(), Qt::Key_Return);
    // The unclosed quote makes the formula unreadable. The one message counted below is the
    // refusal, since the earlier entries raised none, and the editor stays open.
    QTest::keyClicks(view_.get(), "=\"open");  // a formula that cannot be read: refused, editing goes on
    QTest::keyClick(view_->Editor(), Qt::Key_Return);
    QCOMPARE(host.messages.size(), std::size_t(1));
    QVERIFY(view_->IsEditing());
    QTest::keyClick(view_->Editor(), Qt::Key_Escape);
    QVERIFY(!view_->IsEditing());
    // Escape drops the rejected text, so B5 is still empty before the SUM formula goes in.
    QCOMPARE(view_->DisplayText(5, 2), QString());
    view_->SelectAddress("B5");
    QTest::keyClicks(view_.get(), "=SUM(B4,1)");
    QTest::keyClick(view_->Editor(), Qt::Key_Return);

    view_->SelectAddress("B3");
    // Ctrl+B bolds the selected B3 as a single undo step, so one undo and one redo switch it off
    // and on again.
    QTest::keyClick(view_.get(), Qt::Key_B, Qt::ControlModifier);
    QVERIFY(view_->FormatOf(3, 2).font.bold());
    // The typed "12.5%" is stored as 0.125 with the format "0.0%", taken from the one decimal
    // typed, as the saved file shows below.
    QCOMPARE(view_->DisplayText(4, 2), QString("12.5%"));
    view_->UndoStack().undo();
    QVERIFY(!view_->FormatOf(3, 2).font.bold());
    view_->UndoStack().redo();
    QVERIFY(view_->FormatOf(3, 2).font.bold());
    QVERIFY(view_->Modified());

    QTemporaryDir dir;
    const fs::path file = dir.filePath("typed.xlsx").toStdString();
    view_->Save(file);
    // Save clears the modified flag, which the formatting steps above had set.
    QVERIFY(!view_->Modified());
    const auto book = xlsx::Workbook::Open(file);
    const xlsx::Worksheet& sheet = book->Sheet(0);
    QCOMPARE(sheet.Value(3, 2), xlsx::CellValue::String("#Items.Amount"));
    QVERIFY(book->Styles().Font(sheet.Style(3, 2)).bold);
    QCOMPARE(sheet.Value(4, 2), xlsx::CellValue::Number(0.125));
    QCOMPARE(book->Styles().NumberFormatCode(sheet.Style(4, 2)), std::string("0.0%"));
    QCOMPARE(sheet.Formula(5, 2), std::string("SUM(B4,1)"));
    // openpyxl reads the same file independently. It reports the formula as text starting with
    // "=", and no row follows B5, so the refused formula left nothing behind.
    QCOMPARE(QString::fromStdString(brelix::testing::OpenpyxlCells(file, "Sheet1")),
             QString("B3=\"#Items.Amount\"\nB4=0.125\nB5=\"=SUM(B4,1)\"\n"));
  }

  void TypesInTheUsersLanguage() {
    platform::SetCurrentLocale("de-DE");
    view_->SelectAddress("A1");
    // In de-DE the dot groups thousands and the comma marks decimals, so this is 1234.5. Return
    // moves to A2, where the formula goes.
    QTest::keyClicks(view_.get(), "1.234,5");
    QTest::keyClick(view_->Editor(), Qt::Key_Return);
    // The German function name and semicolon are stored as SUM with a comma, and EditText turns
    // them back for display. The number's edit text drops the grouping: "1234,5".
    QTest::keyClicks(view_.get(), "=SUMME(A1;2)");
    QTest::keyClick(view_->Editor(), Qt::Key_Return);
    const xlsx::Worksheet& sheet = *view_->Sheet();
    QCOMPARE(sheet.Value(1, 1), xlsx::CellValue::Number(1234.5));
    QCOMPARE(sheet.Formula(2, 1), std::string("SUM(A1,2)"));
    QCOMPARE(view_->EditText(2, 1), QString("=SUMME(A1;2)"));
    QCOMPARE(view_->EditText(1, 1), QString("1234,5"));
    // F2 opens the cell's text; Escape leaves the cell as it was.
    view_->SelectAddress("A1");
    QTest::keyClick(view_.get(), Qt::Key_F2);
    QCOMPARE(view_->Editor()->text(), QString("1234,5"));
    QTest::keyClicks(view_->Editor(), "9");
    // Escape after F2 discards the typed "9", leaving 1234.5 untouched.
    QTest::keyClick(view_->Editor(), Qt::Key_Escape);
    QCOMPARE(sheet.Value(1, 1), xlsx::CellValue::Number(1234.5));
  }

  void FormatsMergesAndSizesUndoAndRedo() {
    // Each of the six formatting calls below acts on A1:B2 and pushes exactly one undo command,
    // hence the count of 6.
    view_->SelectAddress("A1:B2");
    view_->SetFillColor(QColor(0x12, 0x34, 0x56));
    view_->SetFontColor(QColor(0xFF, 0x00, 0x00));
    view_->SetNumberFormat("0.00");
    view_->MergeSelection();
    // The width applies to both selected columns. Column 2 is checked on the sheet and column 1 in
    // pixels, and after redo column 1 is checked on the sheet again.
    view_->SetColumnWidth(30);
    view_->SetRowHeight(40);
    const xlsx::Worksheet& sheet = *view_->Sheet();
    QCOMPARE(sheet.MergedRanges().size(), std::size_t(1));
    // The fill was applied to all of A1:B2 before the merge, so B2 still reports it.
    QCOMPARE(view_->FormatOf(2, 2).fill, std::optional<QColor>(QColor(0x12, 0x34, 0x56)));
    QCOMPARE(view_->FormatOf(1, 1).font_color, QColor(0xFF, 0x00, 0x00));
    QCOMPARE(view_->FormatOf(1, 1).number_format, std::string("0.00"));
    QCOMPARE(sheet.ColumnWidth(2), std::optional<double>(30));
    QCOMPARE(view_->ColumnPixels(1), WidthToPixels(30));
    QCOMPARE(view_->RowPixels(2), PointsToPixels(40));
    QCOMPARE(view_->UndoStack().count(), 6);
    while (view_->UndoStack().canUndo()) view_->UndoStack().undo();
    QVERIFY(sheet.MergedRanges().empty());
    QVERIFY(!view_->FormatOf(2, 2).fill);
    QCOMPARE(sheet.ColumnWidth(2), std::optional<double>());
    QVERIFY(!sheet.HasCustomHeight(2));
    while (view_->UndoStack().canRedo()) view_->UndoStack().redo();
    QCOMPARE(sheet.MergedRanges().size(), std::size_t(1));
    QCOMPARE(sheet.ColumnWidth(1), std::optional<double>(30));
  }

  void ReadOnlyViewOnlySelects() {
    // Read-only blocks typing, double-click editing and format commands, so nothing is pushed onto
    // the undo stack.
    view_->SetReadOnly(true);
    view_->SelectAddress("C3");
    QTest::keyClicks(view_.get(), "x");
    QVERIFY(!view_->IsEditing());
    QTest::mouseDClick(view_->viewport(), Qt::LeftButton, {}, Center(*view_, 3, 3));
    QVERIFY(!view_->IsEditing());
    view_->ToggleBold();
    QCOMPARE(view_->UndoStack().count(), 0);
  }

  // The edge a drag takes below a hidden row, or right of a hidden column, is the one of the
  // visible line before it; the hidden line stays hidden.
  void DraggingAHeaderEdgeResizesTheVisibleLineBeforeIt() {
    QTemporaryDir dir;
    OpenRendered(dir);
    const int row6 = view_->RowPixels(6);
    // Row 7 is hidden with zero height, so row 8's top edge in the row header is also row 6's
    // bottom edge. Dragging it 12 px must grow row 6 while row 7 stays at 0.
    const QPoint below(view_->HeaderLeft() / 2, view_->CellRect(8, 1).top());
    Drag(*view_, below, below + QPoint(0, 12));
    // A one-pixel tolerance allows for rounding when the dragged pixels are stored as points and
    // converted back.
    QVERIFY(std::abs(view_->RowPixels(6) - (row6 + 12)) <= 1);
    QCOMPARE(view_->RowPixels(7), 0);
    const int col3 = view_->ColumnPixels(3);
    // Column D is hidden, so the left edge of E is the right edge of C, and the drag widens C.
    // Only the x of row 2's cell matters here.
    const QPoint right(view_->CellRect(2, 5).left(), view_->HeaderTop() / 2);
    Drag(*view_, right, right + QPoint(15, 0));
    QVERIFY(std::abs(view_->ColumnPixels(3) - (col3 + 15)) <= 1);
    QCOMPARE(view_->ColumnPixels(4), 0);
    // With rows selected, the drag sizes them all.
    QVERIFY(view_->SelectAddress("4:5"));
    const int row5 = view_->RowPixels(5);
    // The top of row 6 is row 5's bottom edge. With 4:5 selected, both rows take row 5's new
    // height and the selection stays as it was.
    const QPoint edge(view_->HeaderLeft() / 2, view_->CellRect(6, 1).top());
    Drag(*view_, edge, edge + QPoint(0, 10));
    QVERIFY(std::abs(view_->RowPixels(5) - (row5 + 10)) <= 1);
    QCOMPARE(view_->RowPixels(4), view_->RowPixels(5));
    QCOMPARE(view_->SelectionAddress(), QString("4:5"));
  }

  void DrawsMergesBordersFillsNumberFormatsAndAFrozenPane() {
    QTemporaryDir dir;
    OpenRendered(dir);
    // freeze_panes "B3" freezes the two rows above B3 and the one column left of it.
    QCOMPARE(view_->FrozenRows(), 2);
    QCOMPARE(view_->FrozenColumns(), 1);
    QCOMPARE(view_->DisplayText(3, 2), QString("1,234.50"));
    QCOMPARE(view_->DisplayText(5, 1), QString("25%"));
    QCOMPARE(view_->DisplayText(6, 1), QString("01.03.2026"));
    QCOMPARE(view_->ColumnPixels(4), 0);
    QCOMPARE(view_->RowPixels(7), 0);
    // The script's 30-point height for row 3 shows as 40 pixels, which matches 4/3 pixel per
    // point.
    QCOMPARE(view_->RowPixels(3), 40);
    QCOMPARE(view_->ColumnPixels(2), WidthToPixels(20));

    // Moving the selection to H20 keeps its highlight off the cells sampled below.
    view_->SelectAddress("H20");  // the selection's marks stay off the cells sampled
    QImage image = view_->viewport()->grab().toImage();
    const QRect merged = view_->CellRect(1, 2);
    // Any cell of a merge returns the whole merged rectangle, so B1's rect equals A1's.
    QCOMPARE(merged, view_->CellRect(1, 1));
    QVERIFY(Near(image.pixelColor(merged.left() + 3, merged.center().y()), QColor(0xFF, 0x00, 0x00)));
    QVERIFY(Near(image.pixelColor(merged.right() - 3, merged.center().y()), QColor(0xFF, 0x00, 0x00)));
    // The merged text is centred over the whole range: white pixels near its middle.
    bool white_text = false;
    for (int x = merged.center().x() - 20; x <= merged.center().x() + 20; ++x)
      for (int y = merged.top(); y <= merged.bottom(); ++y) white_text = white_text || image.pixelColor(x, y) == Qt::white;
    QVERIFY(white_text);
    // The number is drawn at the right of its green cell.
    const QRect number = view_->CellRect(3, 2);
    QVERIFY(Near(image.pixelColor(number.left() + 3, number.top() + 3), QColor(0x00, 0xFF, 0x00)));
    // A pixel with lightness under 80 counts as text ink. Rows stop before bottom() so a border
    // line on the edge is not taken for text.
    auto dark_in = [&](int x0, int x1, const QRect& r) {
      for (int x = x0; x <= x1; ++x)
        for (int y = r.top(); y < r.bottom(); ++y)
          if (image.pixelColor(x, y).lightness() < 80) return true;
      return false;
    };
    QVERIFY(dark_in(number.right() - 20, number.right() - 2, number));
    // Ink only in the right 20 px and none in the left 30 px shows the number is right-aligned.
    QVERIFY(!dark_in(number.left() + 1, number.left() + 30, number));
    // The thick blue border under C4.
    const QRect bordered = view_->CellRect(4, 3);
    // The border is sampled on the rectangle's last row, so the thick line is drawn within or on
    // C4's bottom edge.
    QVERIFY(Near(image.pixelColor(bordered.center().x(), bordered.bottom()), QColor(0x00, 0x00, 0xFF)));

    // Scrolled down and right, the frozen rows and column stay where they were.
    view_->verticalScrollBar()->setValue(300);
    view_->horizontalScrollBar()->setValue(200);
    image = view_->viewport()->grab().toImage();
    // The rectangle measured before scrolling still holds red: the frozen top rows did not move.
    QVERIFY(Near(image.pixelColor(merged.left() + 3, merged.center().y()), QColor(0xFF, 0x00, 0x00)));
    // Row 3 is below the frozen rows, so scrolling pushes it above the header, while row 2 stays
    // directly under row 1.
    QVERIFY(view_->CellRect(3, 2).top() < view_->HeaderTop());
    QCOMPARE(view_->CellRect(2, 1).top(), view_->HeaderTop() + view_->RowPixels(1));
  }

  void NumberFormatsShowValuesAsSpreadsheetsDo() {
    const platform::Locale& en = platform::FindLocale("en-US");
    const platform::Locale& de = platform::FindLocale("de-DE");
    // FormatCellValue needs no view; the locale is passed in directly instead of the current one.
    auto f = [](double v, const char* code, const platform::Locale& l) {
      return QString::fromStdString(FormatCellValue(xlsx::CellValue::Number(v), code, l).text);
    };
    QCOMPARE(f(1234.567, "#,##0.00", en), QString("1,234.57"));
    QCOMPARE(f(1234.567, "#,##0.00", de), QString("1.234,57"));
    // A negative value takes the second section, without a minus sign, and the [Red] colour comes
    // back separately in color rather than in the text.
    QCOMPARE(f(-5, "0.0;[Red](0.0)", en), QString("(5.0)"));
    QCOMPARE(FormatCellValue(xlsx::CellValue::Number(-5), "0.0;[Red](0.0)", en).color, std::optional<std::uint32_t>(0xFF0000));
    QCOMPARE(f(12, "0\" orders\"", en), QString("12 orders"));
    QCOMPARE(f(0.125, "0.0%", en), QString("12.5%"));
    QCOMPARE(f(46082, "dd mmm yyyy", en), QString("01 Mar 2026"));
    // The fraction .75 of a day is 18:00, and 1.5 days under [h] counts 36 hours rather than
    // wrapping at 24.
    QCOMPARE(f(46082.75, "d.m.yy h:mm", de), QString("1.3.26 18:00"));
    QCOMPARE(f(46082.75, "h:mm AM/PM", en), QString("6:00 PM"));
    QCOMPARE(f(1.5, "[h]:mm", en), QString("36:00"));
    QCOMPARE(f(1234.5, "[$€-407] #,##0.00", de), QString("€ 1.234,50"));
    // General shows 0.1 + 0.2 as 0.3, and switches to six significant digits in E notation for the
    // 15-digit number.
    QCOMPARE(f(0.1 + 0.2, "General", en), QString("0.3"));
    QCOMPARE(f(123456789012345.0, "General", en), QString("1.23457E+14"));
    QCOMPARE(f(1.25, "# ?/?", en), QString("1 1/4"));
    QCOMPARE(f(12345, "0.00E+00", en), QString("1.23E+04"));
    // Each trailing comma divides by 1000, so 1500000 becomes 1.5, and rounding to no decimals
    // gives 2.
    QCOMPARE(f(1500000, "#,##0,,\"M\"", en), QString("2M"));
    // Text skips the numeric sections and uses the fourth, where @ stands for the string itself.
    QCOMPARE(FormatCellValue(xlsx::CellValue::String("x"), "0;0;0;\"<\"@\">\"", en).text, std::string("<x>"));
    QCOMPARE(FormatCellValue(xlsx::CellValue::Boolean(true), "General", de).text, std::string("WAHR"));
  }

 private:
  // Owned here and replaced for every slot by init.
  std::unique_ptr<SheetView> view_;
};

}  // namespace brelix::design

// QTEST_MAIN creates the QApplication that the widgets and the event processing in these slots
// require.
QTEST_MAIN(brelix::design::SheetViewTest)
#include "sheet_view_test.moc"
