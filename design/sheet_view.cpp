/*
 * Draws one worksheet of an xlsx workbook as a scrollable grid with row and column headers, sheet
 * tabs along the bottom, optional frozen panes and a left margin of named row bands, and lets the
 * user select, type into and restyle cells. All geometry comes from the cumulative pixel edge
 * arrays row_y_ and col_x_, which LoadSheet and RebuildRows/RebuildColumns build from the sheet
 * and which every coordinate conversion, hit test, paint step and scroll computation reads. Every
 * change to the sheet is a SheetCommand pushed on the undo stack; it captures state before and
 * after its action and ends in AfterChange, which redraws and, after size or merge changes,
 * rereads the geometry. Typing opens a QLineEdit over the active cell, and CommitEdit turns its
 * text into a command through WriteTyped. Most actions commit an open editor first and give up
 * when that fails.
 */
#include "design/sheet_view.h"

#include <pugixml.hpp>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTabBar>
#include <QUndoCommand>
#include <QUndoStack>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>

#include "design/number_format.h"
#include "platform/design_host.h"
#include "platform/locale.h"
#include "platform/variant.h"
#include "xlsx/formula.h"
#include "xlsx/iso_date.h"
#include "xlsx/typed_text.h"
#include "xlsx/workbook.h"
#include "xlsx/xml.h"

namespace brelix::design {

namespace {

// Least height of the column header strip; UpdateHeaderSizes uses the larger of this and the font
// height plus 6.
constexpr int kHeaderHeight = 22;
// Room kept below the viewport by setViewportMargins for the tab bar, which resizeEvent places
// there.
constexpr int kTabHeight = 24;
// Upper bound of the band margin: UpdateHeaderSizes clamps the widest band name plus 26 pixels
// into 90..220.
constexpr int kBandMargin = 220;  // at most
// Horizontal inset of cell text on each side of its cell; PaintCellText also widens its text clip
// by this much.
constexpr int kPadding = 3;
// Rows and columns shown beyond the last used cell.
constexpr int kSpareRows = 100;
// GrowTo uses the same two spare counts when the selection or active cell nears the last built row
// or column.
constexpr int kSpareColumns = 12;

// Colours of the grid lines, the header strips, selected headers, the header text, the selection
// and the line at the edge of frozen panes.
const QColor kGridColor(0xD9, 0xDC, 0xE1);
const QColor kHeaderColor(0xF3, 0xF4, 0xF6);
const QColor kHeaderSelectedColor(0xD6, 0xE4, 0xF5);
const QColor kHeaderLineColor(0xC4, 0xC8, 0xCE);
const QColor kHeaderTextColor(0x44, 0x4A, 0x52);
const QColor kSelectionColor(0x1F, 0x6F, 0xD1);
const QColor kFrozenLineColor(0x9A, 0xA1, 0xAB);

using xlsx::Child;

// Converts an engine string to a QString; fromStdString reads it as UTF-8.
QString Q(const std::string& s) { return QString::fromStdString(s); }

// A cell's contents and format, to put back on undo.
struct CellState {
  // Position of the captured cell, 1-based as the worksheet calls take them.
  int row, col;
  xlsx::CellValue value;
  // A formula cell keeps only its formula here, its value stays empty; Restore then writes the
  // formula back and lets the value follow from it.
  std::string formula;
  // The cell's format index (cellXfs), as Style returns it.
  int style;
};

// Snapshots every cell of r in row-major order, one entry per cell even when empty, so Restore can
// put back cells the action filled. With styles_only only the format index is read. The reserve
// count is computed in size_t, so a large range does not overflow int in the multiplication.
std::vector<CellState> Capture(const xlsx::Worksheet& sheet, const xlsx::CellRange& r, bool styles_only) {
  std::vector<CellState> out;
  out.reserve(static_cast<std::size_t>(r.Rows()) * static_cast<std::size_t>(r.Columns()));
  for (int row = r.top; row <= r.bottom; ++row)
    for (int col = r.left; col <= r.right; ++col) {
      CellState& s = out.emplace_back(CellState{row, col, xlsx::CellValue{}, std::string(), sheet.Style(row, col)});
      if (!styles_only) {
        s.formula = sheet.Formula(row, col);
        // The value is read only without a formula, matching Restore, where a formula takes
        // precedence.
        if (s.formula.empty()) s.value = sheet.Value(row, col);
      }
    }
  return out;
}

// Puts captured cells back: a formula wins, an empty captured value clears the cell, anything else
// is written as the value. With styles_only the contents are left as they are and only formats
// return.
void Restore(xlsx::Worksheet& sheet, const std::vector<CellState>& states, bool styles_only) {
  for (const CellState& s : states) {
    if (!styles_only) {
      if (!s.formula.empty()) sheet.SetFormula(s.row, s.col, s.formula);
      else if (s.value.type == xlsx::CellType::Empty) sheet.ClearContents({s.row, s.col, s.row, s.col});
      else sheet.SetValue(s.row, s.col, s.value);
    }
    // Writing the format only when it differs leaves cells that kept their format untouched.
    if (sheet.Style(s.row, s.col) != s.style) sheet.SetStyle(s.row, s.col, s.style);
  }
}

// Whether a number format code means General, ignoring case: "GENERAL" and the empty code give
// true, "0.00" gives false.
bool IsGeneral(const std::string& code) {
  std::string lower;
  for (char c : code) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.empty() || lower == "general";
}

// Counts the digits right after the first decimal separator of typed text, so WriteTyped can give
// a typed percentage as many decimals: "12,50%" with ',' gives 2, "12%" gives 0, and the count
// stops at the first non-digit.
int TypedDecimals(std::string_view text, char decimal_separator) {
  const std::size_t point = text.find(decimal_separator);
  if (point == std::string_view::npos) return 0;
  int n = 0;
  for (std::size_t i = point + 1; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) ++n;
  return n;
}

}  // namespace

// Picks one of eight fixed colours for a band type; the clamp makes any type below 0 take the
// first colour and any above 7 the last.
QColor BandColor(int band_type) {
  static const QColor colors[] = {QColor(0xE0, 0x9A, 0x2B), QColor(0x3B, 0x73, 0xC8), QColor(0x2E, 0x9B, 0x4F),
                                  QColor(0x8A, 0x63, 0xC6), QColor(0x1E, 0xA0, 0xA0), QColor(0xB0, 0x52, 0xA8),
                                  QColor(0x5F, 0x86, 0xD6), QColor(0xD4, 0x5D, 0x32)};
  return colors[std::clamp(band_type, 0, 7)];
}

// ---- Undo commands ---------------------------------------------------------------------------

//! A change of the cells of a range (contents and formats, or formats only), of merged ranges,
//! of row heights or of column widths: done once by its action, then redone and undone from
//! what it captured before and after.
class SheetCommand : public QUndoCommand {
 public:
  // Which part of the sheet a command captures and puts back: Cells and Styles work on the cells
  // of the range, Merges on the merged ranges meeting the range, RowHeights and ColumnWidths on
  // the sizes of the range's rows or columns.
  enum class What { Cells, Styles, Merges, RowHeights, ColumnWidths };

  // The sheet index is taken when the command is made, so undo and redo later act on that sheet
  // even after the user switched sheets; Finish switches the view back to it.
  SheetCommand(SheetView& view, const QString& text, What what, const xlsx::CellRange& range,
               std::function<void(xlsx::Worksheet&)> action)
      : QUndoCommand(text), view_(&view), sheet_(view.CurrentSheet()), what_(what), range_(range),
        action_(std::move(action)) {}

  // QUndoStack::push calls redo at once, so the first call runs the action between the two
  // captures; every later redo replays the after snapshot instead, which means the action itself
  // runs exactly once.
  void redo() override {
    xlsx::Worksheet& sheet = Sheet();
    if (!done_) {
      CaptureState(sheet, before_);
      action_(sheet);
      CaptureState(sheet, after_);
      done_ = true;
    } else {
      Put(sheet, after_);
    }
    Finish();
  }
  // Undo puts back the snapshot taken before the action ran.
  void undo() override {
    Put(Sheet(), before_);
    Finish();
  }

 private:
  // One snapshot; only the member matching what_ is filled.
  struct State {
    std::vector<CellState> cells;
    std::vector<xlsx::CellRange> merges;
    std::vector<std::pair<double, bool>> sizes;  // height or width, and whether it is the line's own
  };

  // Looks the sheet up by index in the view's current workbook on every call.
  xlsx::Worksheet& Sheet() const { return view_->Workbook()->Sheet(sheet_); }

  // Fills state from the live sheet for the kind of change. For Merges only the merged ranges
  // intersecting the command's range are kept, which is exactly what Put removes and adds again.
  void CaptureState(const xlsx::Worksheet& sheet, State& state) const {
    switch (what_) {
      case What::Cells:
      case What::Styles: state.cells = Capture(sheet, range_, what_ == What::Styles); break;
      case What::Merges:
        state.merges.clear();
        for (const xlsx::CellRange& m : sheet.MergedRanges())
          if (m.Intersects(range_)) state.merges.push_back(m);
        break;
      case What::RowHeights:
        state.sizes.clear();
        // Each row records its height and whether HasCustomHeight holds, so Put can tell a row's
        // own height from a derived one.
        for (int r = range_.top; r <= range_.bottom; ++r) state.sizes.emplace_back(sheet.RowHeight(r), sheet.HasCustomHeight(r));
        break;
      case What::ColumnWidths:
        state.sizes.clear();
        for (int c = range_.left; c <= range_.right; ++c) {
          // A column without its own width is recorded as 0 with the flag false, which Put turns
          // back into no width.
          const std::optional<double> w = sheet.ColumnWidth(c);
          state.sizes.emplace_back(w.value_or(0), w.has_value());
        }
        break;
    }
  }

  // Applies a snapshot to the sheet. For Merges it unmerges the whole range first, so merges the
  // action made inside it go away on undo, then adds the recorded ones back. Rows without their
  // own height are handed to AutoFitRows, columns without their own width get nullopt.
  void Put(xlsx::Worksheet& sheet, const State& state) const {
    switch (what_) {
      case What::Cells:
      case What::Styles: Restore(sheet, state.cells, what_ == What::Styles); break;
      case What::Merges:
        sheet.Unmerge(range_);
        for (const xlsx::CellRange& m : state.merges) sheet.Merge(m);
        break;
      case What::RowHeights:
        for (int r = range_.top; r <= range_.bottom; ++r) {
          // The snapshot holds one entry per row from range_.top on, in the order CaptureState
          // wrote them, so r - range_.top indexes it.
          const auto& [height, own] = state.sizes[static_cast<std::size_t>(r - range_.top)];
          if (own) sheet.SetRowHeight(r, height);
          else sheet.AutoFitRows(r, r);
        }
        break;
      case What::ColumnWidths:
        for (int c = range_.left; c <= range_.right; ++c) {
          const auto& [width, own] = state.sizes[static_cast<std::size_t>(c - range_.left)];
          sheet.SetColumnWidth(c, c, own ? std::optional<double>(width) : std::nullopt);
        }
        break;
    }
  }

  // Shows the command's sheet again, then redraws; size and merge changes pass true so AfterChange
  // rereads the column settings and rebuilds the edge arrays.
  void Finish() const {
    if (view_->CurrentSheet() != sheet_) view_->SetCurrentSheet(sheet_);
    view_->AfterChange(what_ == What::RowHeights || what_ == What::ColumnWidths || what_ == What::Merges);
  }

  // The view that made the command; the command keeps a plain pointer to it and does not own it.
  SheetView* view_;
  int sheet_;
  What what_;
  xlsx::CellRange range_;
  // Runs only on the first redo; later redos use after_.
  std::function<void(xlsx::Worksheet&)> action_;
  // Set after the first redo, from then on redo replays after_.
  bool done_ = false;
  State before_, after_;
};

// ---- Construction and workbook -----------------------------------------------------------------

struct SheetView::Hit {
  // The part of the viewport a point falls in; HitTest fills row and col only where they apply.
  enum Where { None, Corner, ColumnHeader, RowHeader, Margin, Cell } where = None;
  int row = 0, col = 0;
  bool column_edge = false, row_edge = false;  // on the resize edge of the header's column/row
};

// Builds the undo stack and tab bar as children of the view and ends with NewWorkbook, so a
// constructed view always holds a workbook.
SheetView::SheetView(QWidget* parent)
    : QAbstractScrollArea(parent), undo_(new QUndoStack(this)), tabs_(new QTabBar(this)) {
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setMouseTracking(true);
  // paintEvent fills the whole viewport white before drawing, so Qt need not erase the background
  // first.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  setFrameShape(QFrame::NoFrame);
  tabs_->setShape(QTabBar::RoundedSouth);
  tabs_->setDrawBase(false);
  tabs_->setExpanding(false);
  tabs_->setDocumentMode(true);
  tabs_->setFocusPolicy(Qt::NoFocus);
  tabs_->setObjectName("SheetTabs");
  tabs_->setStyleSheet(
      "QTabBar::tab { height: 21px; padding: 0 14px; margin-right: -1px; color: #444a52;"
      " background: #eef0f2; border: 1px solid #c4c8ce; border-top: none; }"
      "QTabBar::tab:selected { background: white; color: #1f6fd1; font-weight: bold; }");
  // The tabs run along the bottom, above the horizontal scroll bar.
  tabs_->setParent(this);
  // The bottom margin keeps the viewport clear of the tab bar; resizeEvent moves the tabs into
  // this strip.
  setViewportMargins(0, 0, 0, kTabHeight);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Tabs exist only for sheets with cells, so a tab index is mapped through tab_sheets_ to the
  // workbook's sheet index. SetCurrentSheet blocks the tab bar's signals while it sets the tab, so
  // this handler does not run again from there.
  connect(tabs_, &QTabBar::currentChanged, this, [this](int tab) {
    if (tab >= 0 && tab < static_cast<int>(tab_sheets_.size()) && tab_sheets_[static_cast<std::size_t>(tab)] != sheet_index_)
      SetCurrentSheet(tab_sheets_[static_cast<std::size_t>(tab)]);
  });
  // Every push, undo and redo changes the stack index, so listeners hear of each change of
  // contents.
  connect(undo_, &QUndoStack::indexChanged, this, [this] { emit ContentsChanged(); });
  NewWorkbook();
}

SheetView::~SheetView() {
  // Clearing the history while the view goes must not reach windows around it.
  undo_->blockSignals(true);
  // With the filter removed, the editor, a child of the viewport, no longer sends its events to
  // this view's eventFilter while the view is destroyed.
  if (editor_) editor_->removeEventFilter(this);
}

// Replaces the workbook. The order matters: an open editor is dropped before its cell's book goes,
// the history is cleared because its commands hold sheet indices into the old book, and the format
// cache is cleared because it is keyed to the old book. Tabs are rebuilt with signals blocked, one
// per sheet with cells.
void SheetView::SetWorkbook(std::unique_ptr<xlsx::Workbook> book) {
  if (editor_) CancelEdit();
  undo_->clear();
  book_ = std::move(book);
  formats_.Clear();
  const QSignalBlocker block(tabs_);
  while (tabs_->count() > 0) tabs_->removeTab(0);
  tab_sheets_.clear();
  for (int i = 0; i < book_->SheetCount(); ++i) {
    if (!book_->Sheet(i).HasCells()) continue;
    tab_sheets_.push_back(i);
    tabs_->addTab(Q(book_->Sheet(i).Name()));
  }
  int active = book_->ActiveSheet();
  // An active sheet that is out of range or has no cells gives way to the first sheet with a tab,
  // or to sheet 0 when none has cells.
  if (active < 0 || active >= book_->SheetCount() || !book_->Sheet(active).HasCells())
    active = tab_sheets_.empty() ? 0 : tab_sheets_.front();
  // SetCurrentSheet ignores its own current index, so resetting to -1 makes it load the sheet even
  // when the new book's active index equals the old one.
  sheet_index_ = -1;
  SetCurrentSheet(active);
}

// Opening a file replaces the workbook, the history and the format cache as SetWorkbook does.
void SheetView::OpenFile(const std::filesystem::path& file) { SetWorkbook(xlsx::Workbook::Open(file)); }

void SheetView::NewWorkbook() { SetWorkbook(xlsx::Workbook::Create()); }

// Marking the stack clean makes Modified false until the next command, undo or redo moves the
// index away.
void SheetView::Save(const std::filesystem::path& file) {
  book_->Save(file);
  undo_->setClean();
}

bool SheetView::Modified() const { return !undo_->isClean(); }

// Going read-only drops an open editor without writing its text.
void SheetView::SetReadOnly(bool read_only) {
  if (read_only && editor_) CancelEdit();
  read_only_ = read_only;
}

// ---- Sheets ------------------------------------------------------------------------------------

xlsx::Worksheet* SheetView::Sheet() const {
  // Returns null for a missing book, an index out of range, or a sheet for which HasCells is
  // false; painting and commands stop on null.
  if (!book_ || sheet_index_ < 0 || sheet_index_ >= book_->SheetCount()) return nullptr;
  xlsx::Worksheet& s = book_->Sheet(sheet_index_);
  return s.HasCells() ? &s : nullptr;
}

// Switches sheets. The same index, or one out of range, does nothing. An open edit is dropped, the
// tab of the sheet is selected if it has one, and LoadSheet resets selection, scroll and geometry
// for the new sheet before listeners are told.
void SheetView::SetCurrentSheet(int index) {
  if (index == sheet_index_ || index < 0 || index >= book_->SheetCount()) return;
  if (editor_) CancelEdit();
  sheet_index_ = index;
  const auto tab = std::find(tab_sheets_.begin(), tab_sheets_.end(), index);
  if (tab != tab_sheets_.end()) {
    const QSignalBlocker block(tabs_);
    tabs_->setCurrentIndex(static_cast<int>(tab - tab_sheets_.begin()));
  }
  LoadSheet();
  emit CurrentSheetChanged(index);
  emit SelectionChanged();
}

// Returns false for an unknown name or a sheet without cells, leaving the current sheet in place.
bool SheetView::ActivateSheet(const QString& name) {
  xlsx::Worksheet* sheet = book_->FindSheet(name.toStdString());
  if (!sheet || !sheet->HasCells()) return false;
  SetCurrentSheet(book_->IndexOf(*sheet));
  return true;
}

// ---- Geometry ----------------------------------------------------------------------------------

void SheetView::LoadSheet() {
  // Resets the view state, then sizes the grid to at least 200 rows and 40 columns, or the used
  // range and every merged range plus spare lines, or what ReadSheetSettings needs, capped at the
  // workbook limits. The scroll bar ranges must be set before their values or the values would be
  // clamped.
  anchor_ = active_ = {1, 1};
  kind_ = SelectionKind::Cells;
  frozen_rows_ = frozen_cols_ = 0;
  scroll_top_row_ = scroll_left_col_ = 0;
  show_grid_ = true;
  rows_ = 200;
  cols_ = 40;
  if (xlsx::Worksheet* sheet = Sheet()) {
    if (const std::optional<xlsx::CellRange> used = sheet->UsedRange()) {
      rows_ = std::max(rows_, used->bottom + kSpareRows);
      cols_ = std::max(cols_, used->right + kSpareColumns);
    }
    for (const xlsx::CellRange& m : sheet->MergedRanges()) {
      rows_ = std::max(rows_, m.bottom + kSpareRows);
      cols_ = std::max(cols_, m.right + kSpareColumns);
    }
    ReadSheetSettings();
  }
  // The caps keep every later index into row_y_ and col_x_ within the workbook's limits.
  rows_ = std::min(rows_, xlsx::kMaxRows);
  cols_ = std::min(cols_, xlsx::kMaxColumns);
  RebuildRows();
  RebuildColumns();
  UpdateHeaderSizes();
  UpdateScrollBars();
  // The scroll value is the pixel distance from the first scrollable line to the stored top-left
  // line: with 2 frozen rows and top-left row 10 it is row_y_[10] - row_y_[3].
  horizontalScrollBar()->setValue(scroll_left_col_ > frozen_cols_ ? col_x_[static_cast<std::size_t>(scroll_left_col_)] - col_x_[static_cast<std::size_t>(frozen_cols_ + 1)] : 0);
  verticalScrollBar()->setValue(scroll_top_row_ > frozen_rows_ ? row_y_[static_cast<std::size_t>(scroll_top_row_)] - row_y_[static_cast<std::size_t>(frozen_rows_ + 1)] : 0);
  viewport()->update();
}

// The sheet's view settings (frozen panes, grid lines, the cell scrolled to, the selection) and
// its column settings, as stored.
void SheetView::ReadSheetSettings() {
  // Reads the raw XML of the sheet's sheetFormatPr, cols and sheetViews elements; a piece that
  // does not parse is skipped and its settings keep their defaults.
  xlsx::Worksheet& sheet = *Sheet();
  default_col_px_ = 64;
  col_settings_.clear();
  auto parse = [](const std::string& xml, pugi::xml_document& doc) { return bool(doc.load_buffer(xml.data(), xml.size())); };
  for (const std::string& xml : sheet.ElementsXml("sheetFormatPr")) {
    pugi::xml_document doc;
    if (!parse(xml, doc)) continue;
    const pugi::xml_node f = doc.document_element();
    // A stored default width is converted by WidthToPixels, 8.43 giving 59 pixels; a base width in
    // digits gives 7 pixels a digit plus 5, 8 giving 61.
    if (pugi::xml_attribute w = f.attribute("defaultColWidth")) default_col_px_ = WidthToPixels(w.as_double());
    else if (pugi::xml_attribute b = f.attribute("baseColWidth")) default_col_px_ = b.as_int() * 7 + 5;
  }
  for (const std::string& xml : sheet.ElementsXml("cols")) {
    pugi::xml_document doc;
    if (!parse(xml, doc)) continue;
    for (pugi::xml_node c : doc.document_element().children()) {
      if (xlsx::LocalName(c.name()) != "col") continue;
      // A col element covers columns min..max; max is capped at the column limit, and an element
      // starting below 1 or ending before its start is skipped.
      const int lo = c.attribute("min").as_int(), hi = std::min(c.attribute("max").as_int(), xlsx::kMaxColumns);
      if (lo < 1 || hi < lo) continue;
      const std::string_view hidden = c.attribute("hidden").value();
      // -1 marks an element without a width, which leaves its columns at the default; hidden
      // forces 0 pixels, which hides the columns everywhere widths are read.
      int px = c.attribute("width") ? WidthToPixels(c.attribute("width").as_double()) : -1;
      if (hidden == "1" || hidden == "true") px = 0;
      // Only left and right of the range are read by RebuildColumns; entries apply in order, so a
      // later element overrides an earlier one for shared columns.
      if (px >= 0) col_settings_.push_back({{1, lo, 1, hi}, px});
    }
  }
  for (const std::string& xml : sheet.ElementsXml("sheetViews")) {
    pugi::xml_document doc;
    if (!parse(xml, doc)) continue;
    const pugi::xml_node view = Child(doc.document_element(), "sheetView");
    if (!view) continue;
    const std::string_view grid = view.attribute("showGridLines").value();
    // Grid lines show unless the attribute is "0" or "false", so a missing attribute keeps them.
    show_grid_ = !(grid == "0" || grid == "false");
    // The view's top-left cell sets the scroll position; a frozen pane's own top-left cell, read
    // below, overrides it.
    if (const auto top_left = xlsx::ParseCell(view.attribute("topLeftCell").value())) {
      scroll_top_row_ = top_left->row;
      scroll_left_col_ = top_left->col;
    }
    if (pugi::xml_node pane = Child(view, "pane")) {
      const std::string_view state = pane.attribute("state").value();
      if (state == "frozen" || state == "frozenSplit") {
        // Split counts are clamped, so a negative value means no frozen lines.
        frozen_cols_ = std::clamp(pane.attribute("xSplit").as_int(), 0, 1000);
        frozen_rows_ = std::clamp(pane.attribute("ySplit").as_int(), 0, 100000);
        if (const auto top_left = xlsx::ParseCell(pane.attribute("topLeftCell").value())) {
          scroll_top_row_ = top_left->row;
          scroll_left_col_ = top_left->col;
        }
      }
    }
    // The selection as stored: of the pane that has the active cell, else the first.
    pugi::xml_node chosen;
    for (pugi::xml_node s : view.children())
      if (xlsx::LocalName(s.name()) == "selection") chosen = chosen ? chosen : s;
    if (chosen) {
      if (const auto cell = xlsx::ParseCell(chosen.attribute("activeCell").value())) {
        anchor_ = active_ = *cell;
        const std::string sqref = chosen.attribute("sqref").value();
        // Only the first space-separated range of sqref is used, and only when it holds the active
        // cell: the anchor becomes its top-left, the active cell its bottom-right, so "B2:D5 F1"
        // with activeCell C3 gives anchor B2 and active D5. A one-cell range keeps the stored
        // active cell.
        if (const auto r = xlsx::ParseRange(sqref.substr(0, sqref.find(' '))); r && r->Contains(cell->row, cell->col)) {
          anchor_ = {r->top, r->left};
          active_ = {r->bottom, r->right};
          if (active_ == anchor_) active_ = *cell;
        }
      }
    }
  }
  // Grows the grid so it reaches past the frozen lines, the active cell and the scrolled-to cell:
  // an active cell in row 500 makes at least 600 rows.
  rows_ = std::max({rows_, frozen_rows_ + 50, active_.row + kSpareRows, scroll_top_row_ + kSpareRows});
  cols_ = std::max({cols_, frozen_cols_ + 10, active_.col + kSpareColumns, scroll_left_col_ + kSpareColumns});
}

// row_y_ holds rows_ + 2 entries: index 0 is unused, row_y_[r] is the top of row r in sheet pixels
// and the last entry is the total height. Hidden rows take 0 pixels; heights in points become
// pixels at 96 dots per inch, 15 points giving 20. Without a sheet every row is 20 pixels.
void SheetView::RebuildRows() {
  row_y_.assign(static_cast<std::size_t>(rows_) + 2, 0);
  const xlsx::Worksheet* sheet = Sheet();
  const int default_px = sheet ? PointsToPixels(sheet->DefaultRowHeight()) : 20;
  int y = 0;
  for (int r = 1; r <= rows_; ++r) {
    row_y_[static_cast<std::size_t>(r)] = y;
    int h = default_px;
    if (sheet) h = sheet->RowHidden(r) ? 0 : PointsToPixels(sheet->RowHeight(r));
    y += h;
  }
  row_y_[static_cast<std::size_t>(rows_) + 1] = y;
}

// Same layout as row_y_ for columns. Every column starts at the default width and col_settings_ is
// applied in order, later entries overwriting earlier ones; the parts of entries beyond cols_ are
// left out.
void SheetView::RebuildColumns() {
  col_x_.assign(static_cast<std::size_t>(cols_) + 2, 0);
  std::vector<int> widths(static_cast<std::size_t>(cols_) + 1, default_col_px_);
  for (const auto& [range, px] : col_settings_)
    for (int c = range.left; c <= std::min(range.right, cols_); ++c) widths[static_cast<std::size_t>(c)] = px;
  int x = 0;
  for (int c = 1; c <= cols_; ++c) {
    col_x_[static_cast<std::size_t>(c)] = x;
    x += widths[static_cast<std::size_t>(c)];
  }
  col_x_[static_cast<std::size_t>(cols_) + 1] = x;
}

// The band margin is 0 without bands. The row header fits the digits of the last row number: with
// 200 rows the width of "999" plus 14, at least 36. It must run again whenever rows_ gains a
// digit, as GrowTo does.
void SheetView::UpdateHeaderSizes() {
  const QFontMetrics fm(font());
  const int digits = static_cast<int>(std::to_string(rows_).size());
  margin_ = 0;
  if (!bands_.empty()) {
    int widest = 0;
    for (const BandOverlay& band : bands_) widest = std::max(widest, fm.horizontalAdvance(band.name));
    margin_ = std::clamp(widest + 26, 90, kBandMargin);
  }
  left_ = margin_ + std::max(36, fm.horizontalAdvance(QString(digits, '9')) + 14);
  top_ = std::max(kHeaderHeight, fm.height() + 6);
}

// Scrolling covers only the part beyond the frozen lines: the range is the scrollable content
// minus the room left after headers and frozen strips, never negative. A vertical step is the
// height of the first scrollable row.
void SheetView::UpdateScrollBars() {
  const int view_w = viewport()->width() - left_ - FrozenWidth();
  const int view_h = viewport()->height() - top_ - FrozenHeight();
  const int content_w = col_x_.back() - col_x_[static_cast<std::size_t>(frozen_cols_) + 1];
  const int content_h = row_y_.back() - row_y_[static_cast<std::size_t>(frozen_rows_) + 1];
  horizontalScrollBar()->setRange(0, std::max(0, content_w - view_w));
  horizontalScrollBar()->setPageStep(std::max(1, view_w));
  horizontalScrollBar()->setSingleStep(default_col_px_ / 2);
  verticalScrollBar()->setRange(0, std::max(0, content_h - view_h));
  verticalScrollBar()->setPageStep(std::max(1, view_h));
  verticalScrollBar()->setSingleStep(std::max(1, RowPixels(std::max(1, frozen_rows_ + 1))));
}

// Grows the grid once the cell is within 20 rows or 5 columns of its end: with 200 rows, row 190
// gives 210 > 200, so rows_ becomes 290. Header sizes and scroll ranges are refreshed only when
// something grew.
void SheetView::GrowTo(int row, int col) {
  bool changed = false;
  if (row + 20 > rows_ && rows_ < xlsx::kMaxRows) {
    rows_ = std::min(xlsx::kMaxRows, row + kSpareRows);
    RebuildRows();
    changed = true;
  }
  if (col + 5 > cols_ && cols_ < xlsx::kMaxColumns) {
    cols_ = std::min(xlsx::kMaxColumns, col + kSpareColumns);
    RebuildColumns();
    changed = true;
  }
  if (changed) {
    UpdateHeaderSizes();
    UpdateScrollBars();
  }
}

// Pixel width of the frozen columns, which is the left edge of the first scrollable one; 0 without
// frozen columns.
int SheetView::FrozenWidth() const { return col_x_[static_cast<std::size_t>(frozen_cols_) + 1]; }
int SheetView::FrozenHeight() const { return row_y_[static_cast<std::size_t>(frozen_rows_) + 1]; }

// Lines outside the built grid count as the default size; a hidden line gives 0.
int SheetView::ColumnPixels(int col) const {
  if (col < 1 || col > cols_) return default_col_px_;
  return col_x_[static_cast<std::size_t>(col) + 1] - col_x_[static_cast<std::size_t>(col)];
}

int SheetView::RowPixels(int row) const {
  if (row < 1 || row > rows_) return 20;
  return row_y_[static_cast<std::size_t>(row) + 1] - row_y_[static_cast<std::size_t>(row)];
}

// Viewport x of a column's left edge. Frozen columns stay put while the rest move with the scroll
// bar; clamping to cols_ + 1 lets callers ask for the right edge of the last column.
int SheetView::ColX(int col) const {
  col = std::clamp(col, 1, cols_ + 1);
  const int x = col_x_[static_cast<std::size_t>(col)];
  if (col <= frozen_cols_) return left_ + x;
  return left_ + x - horizontalScrollBar()->value();
}

// Viewport y of a row's top edge, with the same rules as ColX.
int SheetView::RowY(int row) const {
  row = std::clamp(row, 1, rows_ + 1);
  const int y = row_y_[static_cast<std::size_t>(row)];
  if (row <= frozen_rows_) return top_ + y;
  return top_ + y - verticalScrollBar()->value();
}

// The column under x of the viewport (in the scrolled part beyond the frozen columns).
int SheetView::ColAtX(int x) const {
  // A point inside the frozen strip is not shifted by the scroll value. upper_bound finds the
  // first edge past sx, and the line before it holds sx: with col_x_[2] = 64 and col_x_[3] = 128,
  // sx 70 gives column 2. Hidden columns share an edge with the next one and are never returned
  // this way; the clamp turns points before or past the grid into column 1 or cols_.
  int sx = x - left_;
  if (sx >= FrozenWidth()) sx += horizontalScrollBar()->value();
  const auto it = std::upper_bound(col_x_.begin() + 1, col_x_.end() - 1, sx);
  return std::clamp(static_cast<int>(it - col_x_.begin()) - 1, 1, cols_);
}

int SheetView::RowAtY(int y) const {
  int sy = y - top_;
  if (sy >= FrozenHeight()) sy += verticalScrollBar()->value();
  // Same search over the row edges.
  const auto it = std::upper_bound(row_y_.begin() + 1, row_y_.end() - 1, sy);
  return std::clamp(static_cast<int>(it - row_y_.begin()) - 1, 1, rows_);
}

// The row under the viewport's bottom edge, clamped to the last built row.
int SheetView::VisibleLastRow() const { return RowAtY(viewport()->height()); }
int SheetView::VisibleLastCol() const { return ColAtX(viewport()->width()); }

// Scans the sheet's merged ranges; the pointer goes into the sheet's own list and is only good
// until the merges change.
const xlsx::CellRange* SheetView::MergeAt(int row, int col) const {
  if (const xlsx::Worksheet* sheet = Sheet())
    for (const xlsx::CellRange& m : sheet->MergedRanges())
      if (m.Contains(row, col)) return &m;
  return nullptr;
}

// Widens a range over every merged range it cuts. The loop repeats until a pass grows nothing,
// since growing over one merge can reach another: A1:A1 with merges A1:B2 and B2:C4 ends as A1:C4.
xlsx::CellRange SheetView::ExpandToMerges(xlsx::CellRange range) const {
  const xlsx::Worksheet* sheet = Sheet();
  if (!sheet) return range;
  for (bool grown = true; grown;) {
    grown = false;
    for (const xlsx::CellRange& m : sheet->MergedRanges()) {
      if (!m.Intersects(range) || range.Contains(m)) continue;
      range = {std::min(range.top, m.top), std::min(range.left, m.left), std::max(range.bottom, m.bottom),
               std::max(range.right, m.right)};
      grown = true;
    }
  }
  return range;
}

// For a cell inside a merge this is the rectangle of the whole merge; right and bottom stop one
// pixel before the next line's edge, on the grid line.
QRect SheetView::CellRect(int row, int col) const {
  xlsx::CellRange r{row, col, row, col};
  if (const xlsx::CellRange* m = MergeAt(row, col)) r = *m;
  return QRect(QPoint(ColX(r.left), RowY(r.top)), QPoint(ColX(r.right + 1) - 1, RowY(r.bottom + 1) - 1));
}

// Points over the headers or the band margin give no cell.
std::optional<xlsx::CellPos> SheetView::CellAt(const QPoint& point) const {
  if (point.x() < left_ || point.y() < top_) return std::nullopt;
  return xlsx::CellPos{RowAtY(point.y()), ColAtX(point.x())};
}

// The rectangle of the range inside one pane (clip); empty when the range shows nothing there.
QRect SheetView::RangeRect(const xlsx::CellRange& range, const QRect& pane) const {
  // A pane is known by its top and left edges: one starting at top_ is the frozen-row pane only
  // when frozen rows exist. The range is cut to the pane's lines, and lines in frozen panes use
  // unscrolled positions, so a range crossing the frozen edge is drawn in both panes.
  const bool frozen_row_pane = pane.top() == top_ && frozen_rows_ > 0;
  const bool frozen_col_pane = pane.left() == left_ && frozen_cols_ > 0;
  int top = range.top, bottom = range.bottom, left = range.left, right = range.right;
  if (frozen_row_pane) bottom = std::min(bottom, frozen_rows_);
  else top = std::max(top, frozen_rows_ + 1);
  if (frozen_col_pane) right = std::min(right, frozen_cols_);
  else left = std::max(left, frozen_cols_ + 1);
  if (top > bottom || left > right) return {};
  const int x0 = left <= frozen_cols_ ? left_ + col_x_[static_cast<std::size_t>(left)] : ColX(left);
  const int x1 = right <= frozen_cols_ ? left_ + col_x_[static_cast<std::size_t>(right) + 1] : ColX(right + 1);
  const int y0 = top <= frozen_rows_ ? top_ + row_y_[static_cast<std::size_t>(top)] : RowY(top);
  const int y1 = bottom <= frozen_rows_ ? top_ + row_y_[static_cast<std::size_t>(bottom) + 1] : RowY(bottom + 1);
  return QRect(QPoint(x0, y0), QPoint(x1 - 1, y1 - 1));
}

// Places the tab bar under the viewport and updates scroll ranges. A cell EnsureVisible was asked
// to show before the view had a size is shown now, once.
void SheetView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  const QRect vp = viewport()->geometry();
  tabs_->setGeometry(vp.left(), vp.bottom() + 1, vp.width(), kTabHeight);
  UpdateScrollBars();
  if (pending_visible_ && viewport()->isVisible()) {
    const xlsx::CellPos cell = *pending_visible_;
    pending_visible_.reset();
    EnsureVisible(cell.row, cell.col);
  }
  if (editor_) PlaceEditor();
}

// The deltas are not used: ColX and RowY read the scroll bars directly, so the whole viewport is
// redrawn and the editor moved along with its cell.
void SheetView::scrollContentsBy(int, int) {
  viewport()->update();
  if (editor_) PlaceEditor();
}

// ---- Cell texts -----------------------------------------------------------------------------------

const CellFormat& SheetView::FormatOf(int row, int col) const {
  const xlsx::Worksheet* sheet = Sheet();
  return formats_.Get(*book_, sheet ? sheet->Style(row, col) : 0);
}

const CellFormat& SheetView::ActiveFormat() const { return FormatOf(active_.row, active_.col); }

// Text of a cell as drawn. A formula without a stored result shows its own text translated to the
// user's locale, or the English text when that translation throws; any other cell goes through its
// number format with the workbook's 1904 setting.
QString SheetView::DisplayText(int row, int col) const {
  const xlsx::Worksheet* sheet = Sheet();
  if (!sheet) return {};
  const xlsx::CellValue value = sheet->Value(row, col);
  const platform::Locale& locale = platform::CurrentLocale();
  if (value.type == xlsx::CellType::Empty && sheet->HasFormula(row, col)) {
    // A formula the engine wrote has no result until a spreadsheet computes it: its text shows.
    const std::string english = "=" + sheet->Formula(row, col);
    try {
      return Q(xlsx::EnglishToLocal(english, locale));
    } catch (const std::exception&) {
      return Q(english);
    }
  }
  return Q(FormatCellValue(value, FormatOf(row, col).number_format, locale, book_->Date1904()).text);
}

// Text the editor starts with; WriteTyped also compares typed text with it to find unchanged
// cells. A formula gives "=" and its localized text, booleans and errors the locale's words.
QString SheetView::EditText(int row, int col) const {
  const xlsx::Worksheet* sheet = Sheet();
  if (!sheet) return {};
  const platform::Locale& locale = platform::CurrentLocale();
  if (sheet->HasFormula(row, col)) {
    const std::string english = "=" + sheet->Formula(row, col);
    try {
      return Q(xlsx::EnglishToLocal(english, locale));
    } catch (const std::exception&) {
      return Q(english);
    }
  }
  const xlsx::CellValue v = sheet->Value(row, col);
  switch (v.type) {
    case xlsx::CellType::Empty: return {};
    case xlsx::CellType::Boolean: return Q(v.boolean ? locale.true_word : locale.false_word);
    case xlsx::CellType::Error: {
      const auto it = locale.error_words.find(v.text);
      return Q(it != locale.error_words.end() ? it->second : v.text);
    }
    case xlsx::CellType::String: {
      // A text that would read as something else when typed keeps an apostrophe.
      xlsx::TypedKind kind = xlsx::TypedKind::Formula;
      try {
        kind = xlsx::ParseTypedText(v.text, locale).kind;
      } catch (const std::exception&) {
      }
      return Q(kind == xlsx::TypedKind::Text ? v.text : "'" + v.text);
    }
    case xlsx::CellType::Number: break;
  }
  const std::string& code = FormatOf(row, col).number_format;
  const xlsx::Stylesheet& styles = book_->Styles();
  // Numbers are edited without the cell's number format: date formats become the locale's date and
  // time, codes with '%' show the number times 100, 0.25 giving "25%", all others the plain
  // number.
  if (styles.IsDateFormat(sheet->Style(row, col)))
    return Q(platform::Variant(platform::DateTime{xlsx::FromWorkbookSerial(v.number, book_->Date1904())}).ToString(locale));
  if (code.find('%') != std::string::npos) return Q(platform::FormatFloat(v.number * 100, locale) + "%");
  return Q(platform::FormatFloat(v.number, locale));
}

// ---- Drawing -------------------------------------------------------------------------------------

void SheetView::paintEvent(QPaintEvent*) {
  // Panes are drawn scrolled part first, then the frozen rows, the frozen columns and the frozen
  // corner, each clipped to its rectangle; the lines at frozen edges, the headers and the band
  // margin come last, over everything else.
  QPainter p(viewport());
  const QRect all = viewport()->rect();
  p.fillRect(all, Qt::white);
  if (!Sheet()) return;
  const int fw = FrozenWidth(), fh = FrozenHeight();
  const int last_row = VisibleLastRow(), last_col = VisibleLastCol();
  // The first scrollable row and column are the ones just past the frozen strips.
  const int first_row = RowAtY(top_ + fh), first_col = ColAtX(left_ + fw);
  const QRect scrolled(QPoint(left_ + fw, top_ + fh), all.bottomRight());
  PaintPane(p, first_row, last_row, first_col, last_col, scrolled);
  if (frozen_rows_ > 0) PaintPane(p, 1, frozen_rows_, first_col, last_col, QRect(left_ + fw, top_, all.width(), fh));
  if (frozen_cols_ > 0) PaintPane(p, first_row, last_row, 1, frozen_cols_, QRect(left_, top_ + fh, fw, all.height()));
  if (frozen_rows_ > 0 && frozen_cols_ > 0) PaintPane(p, 1, frozen_rows_, 1, frozen_cols_, QRect(left_, top_, fw, fh));
  p.setClipping(false);
  if (frozen_rows_ > 0 || frozen_cols_ > 0) {
    p.setPen(QPen(kFrozenLineColor, 1));
    if (frozen_rows_ > 0) p.drawLine(left_, top_ + fh - 1, all.right(), top_ + fh - 1);
    if (frozen_cols_ > 0) p.drawLine(left_ + fw - 1, top_, left_ + fw - 1, all.bottom());
  }
  PaintHeaders(p);
  if (margin_ > 0) PaintBandMargin(p);
}

// Draws one pane in layers, each over the ones before: grid, cell fills, merged ranges, band
// tints, texts, borders and selection. A cell fill reaches the pixel of the grid line on its right
// and bottom, so filled cells cover their grid lines.
void SheetView::PaintPane(QPainter& p, int r0, int r1, int c0, int c1, const QRect& clip) {
  if (clip.isEmpty() || r0 > r1 || c0 > c1) return;
  p.setClipRect(clip);
  const xlsx::Worksheet& sheet = *Sheet();
  // The merged ranges in sight, drawn as one cell each.
  std::vector<xlsx::CellRange> merges;
  for (const xlsx::CellRange& m : sheet.MergedRanges())
    if (m.Intersects({r0, c0, r1, c1})) merges.push_back(m);
  // Searches only the merges in sight, gathered above.
  auto merge_of = [&](int row, int col) -> const xlsx::CellRange* {
    for (const xlsx::CellRange& m : merges)
      if (m.Contains(row, col)) return &m;
    return nullptr;
  };
  auto rect_of = [&](const xlsx::CellRange& r) {
    return QRect(QPoint(ColX(r.left), RowY(r.top)), QPoint(ColX(r.right + 1) - 1, RowY(r.bottom + 1) - 1));
  };

  // Grid lines.
  if (show_grid_) {
    p.setPen(QPen(kGridColor, 1));
    // Each visible line gets its grid line on its last pixel; hidden lines draw none.
    for (int c = c0; c <= c1; ++c)
      if (ColumnPixels(c) > 0) p.drawLine(ColX(c + 1) - 1, clip.top(), ColX(c + 1) - 1, clip.bottom());
    for (int r = r0; r <= r1; ++r)
      if (RowPixels(r) > 0) p.drawLine(clip.left(), RowY(r + 1) - 1, clip.right(), RowY(r + 1) - 1);
  }
  // Fills (a merged range takes its first cell's fill and hides the grid inside it).
  for (int r = r0; r <= r1; ++r) {
    if (RowPixels(r) == 0) continue;
    for (int c = c0; c <= c1; ++c) {
      if (ColumnPixels(c) == 0 || merge_of(r, c)) continue;
      if (const auto& fill = FormatOf(r, c).fill)
        p.fillRect(QRect(QPoint(ColX(c), RowY(r)), QPoint(ColX(c + 1) - 1, RowY(r + 1) - 1)), *fill);
    }
  }
  for (const xlsx::CellRange& m : merges) {
    const auto& fill = FormatOf(m.top, m.left).fill;
    QRect rect = rect_of(m);
    if (!fill) rect.adjust(0, 0, -1, -1);  // keep the grid line around the range
    // A merged range without fill is painted white, which removes the grid lines inside it.
    p.fillRect(rect, fill ? *fill : QColor(Qt::white));
  }
  // Band tints.
  for (const BandOverlay& band : bands_) {
    // A band tint is a translucent strip across the whole pane over the band's rows that lie in
    // the pane.
    if (band.last_row < r0 || band.first_row > r1) continue;
    const QColor tint = RowTint(band.first_row);
    const int y0 = RowY(std::max(band.first_row, r0)), y1 = RowY(std::min(band.last_row, r1) + 1);
    p.fillRect(QRect(clip.left(), y0, clip.width(), y1 - y0), tint);
  }
  // Texts.
  for (int r = r0; r <= r1; ++r) {
    if (RowPixels(r) == 0) continue;
    for (int c = c0; c <= c1; ++c) {
      if (ColumnPixels(c) == 0 || merge_of(r, c)) continue;
      // Ordinary cells get the pane's columns as the limits of spilled text.
      PaintCellText(p, r, c, QRect(QPoint(ColX(c), RowY(r)), QPoint(ColX(c + 1) - 1, RowY(r + 1) - 1)), c0, c1);
    }
  }
  // A merged range passes its left column as both limits, so its text never spills.
  for (const xlsx::CellRange& m : merges) PaintCellText(p, m.top, m.left, rect_of(m), m.left, m.left);
  PaintBorders(p, r0, r1, c0, c1);
  PaintSelection(p, clip);
}

// Tint of the first band containing the row, at alpha 30; an invalid colour means no band, which
// callers test with isValid.
QColor SheetView::RowTint(int row) const {
  for (const BandOverlay& band : bands_)
    if (row >= band.first_row && row <= band.last_row) {
      QColor tint = BandColor(band.band_type);
      tint.setAlpha(30);
      return tint;
    }
  return {};
}

// Draws one cell's text inside rect, in cell pixels. Empty cells without a formula draw nothing. A
// formula without a result is drawn as its text in grey. Text too wide for the cell becomes '#'
// signs for numbers, or spills for strings into empty neighbours between c_first and c_last.
void SheetView::PaintCellText(QPainter& p, int row, int col, const QRect& rect, int c_first, int c_last) {
  const xlsx::Worksheet& sheet = *Sheet();
  const xlsx::CellValue value = sheet.Value(row, col);
  if (value.type == xlsx::CellType::Empty && !sheet.HasFormula(row, col)) return;
  const CellFormat& f = FormatOf(row, col);
  FormattedValue shown;
  const bool formula_text = value.type == xlsx::CellType::Empty;
  if (formula_text) shown.text = DisplayText(row, col).toStdString();
  else shown = FormatCellValue(value, f.number_format, platform::CurrentLocale(), book_->Date1904());
  QString text = Q(shown.text);
  if (text.isEmpty()) return;

  HAlign h = f.horizontal;
  // General alignment follows the value's type: numbers right, booleans and errors centred,
  // everything else left.
  if (h == HAlign::General) {
    if (value.type == xlsx::CellType::Number) h = HAlign::Right;
    else if (value.type == xlsx::CellType::Boolean || value.type == xlsx::CellType::Error) h = HAlign::Center;
    else h = HAlign::Left;
  }
  p.setFont(f.font);
  const QFontMetrics fm(f.font);
  // Each indent level moves the text 9 pixels right; the bottom pixel row is left to the grid
  // line.
  QRect area = rect.adjusted(kPadding + f.indent * 9, 0, -kPadding, -1);
  int flags = 0;
  switch (h) {
    case HAlign::Right: flags |= Qt::AlignRight; break;
    case HAlign::Center:
    case HAlign::CenterContinuous:
    case HAlign::Distributed: flags |= Qt::AlignHCenter; break;
    case HAlign::Justify: flags |= Qt::AlignJustify; break;
    default: flags |= Qt::AlignLeft; break;
  }
  switch (f.vertical) {
    case VAlign::Top: flags |= Qt::AlignTop; break;
    case VAlign::Center:
    case VAlign::Justify:
    case VAlign::Distributed: flags |= Qt::AlignVCenter; break;
    case VAlign::Bottom: flags |= Qt::AlignBottom; break;
  }
  // Wrapped or justified text breaks into lines inside the cell and never spills or turns into
  // '#'.
  if (f.wrap || f.horizontal == HAlign::Justify) {
    flags |= Qt::TextWordWrap;
  } else {
    const int needed = fm.horizontalAdvance(text);
    if (value.type == xlsx::CellType::Number && needed > area.width()) {
      // A number that does not fit shows as a row of "#".
      text = QString(std::max(1, area.width() / std::max(1, fm.horizontalAdvance('#'))), '#');
    } else if (needed > area.width() && c_first != c_last && value.type == xlsx::CellType::String) {
      // A text spills over empty neighbours on the side its alignment points to.
      auto empty = [&](int c) {
        return sheet.Value(row, c).type == xlsx::CellType::Empty && !sheet.HasFormula(row, c) && !MergeAt(row, c);
      };
      const int extra = needed - area.width();
      int grow_right = 0, grow_left = 0;
      // The missing width goes right for left and fill alignment, left for right alignment, and to
      // both sides otherwise, rounded up: 9 extra pixels give 5 on each side.
      if (h == HAlign::Left || h == HAlign::Fill) grow_right = extra;
      else if (h == HAlign::Right) grow_left = extra;
      else grow_left = grow_right = (extra + 1) / 2;
      int right_col = col, left_col = col;
      // Takes neighbours one by one until they cover the width asked for or the pane's edge is
      // reached; any neighbour with a value, a formula or a merge stops the walk.
      while (grow_right > 0 && right_col < c_last && empty(right_col + 1)) {
        ++right_col;
        grow_right -= ColumnPixels(right_col);
      }
      while (grow_left > 0 && left_col > c_first && empty(left_col - 1)) {
        --left_col;
        grow_left -= ColumnPixels(left_col);
      }
      if (right_col != col || left_col != col) {
        // The grid under the spilled text goes, as in a spreadsheet (the band tint stays).
        const QColor tint = RowTint(row);
        // Repaints the taken neighbours to cover the grid lines between them. The first neighbour
        // on the right starts one pixel left, over the line at the cell's right edge, and the last
        // one stops short of its own right line; all stop two pixels above the next row so the
        // horizontal grid line stays. Each takes its own fill, then the band tint again.
        for (int c = left_col; c <= right_col; ++c) {
          if (c == col) continue;
          const auto& fill = FormatOf(row, c).fill;
          const QRect cell(QPoint(ColX(c) - (c == col + 1 ? 1 : 0), RowY(row)),
                           QPoint(ColX(c + 1) - (c == right_col ? 2 : 1), RowY(row + 1) - 2));
          p.fillRect(cell, fill ? *fill : QColor(Qt::white));
          if (tint.isValid()) p.fillRect(cell, tint);
        }
        if (left_col < col) {
          const auto& fill = f.fill;
          // Spilling left also covers the grid line at the cell's left edge, with the cell's own
          // fill.
          const QRect edge(QPoint(ColX(col) - 1, RowY(row)), QPoint(ColX(col), RowY(row + 1) - 2));
          p.fillRect(edge, fill ? *fill : QColor(Qt::white));
          if (tint.isValid()) p.fillRect(edge, tint);
        }
        // The text area spans every taken column; the indent applies only when the text starts in
        // the cell itself.
        area.setLeft(ColX(left_col) + kPadding + (left_col == col ? f.indent * 9 : 0));
        area.setRight(ColX(right_col + 1) - 1 - kPadding);
      }
    }
    flags |= Qt::TextSingleLine;
  }
  QColor color = f.font_color.isValid() ? f.font_color : QColor(Qt::black);
  // A colour from the number format wins over the font colour, and the grey of a formula text wins
  // over both.
  if (shown.color) color = QColor::fromRgb(static_cast<QRgb>(*shown.color));
  if (formula_text) color = QColor(0x50, 0x50, 0x50);
  p.save();
  // The clip is the text area plus its padding, so text never reaches past the columns it took;
  // IntersectClip keeps the pane's clip too.
  p.setClipRect(area.adjusted(-kPadding, 0, kPadding, 1), Qt::IntersectClip);
  p.setPen(color);
  p.drawText(area, flags, text);
  p.restore();
}

// Draws the borders of the cells in the pane. Width 3 without double gives a 3-pixel pen, 2 a
// 2-pixel pen, everything else 1 pixel. Double lines are two 1-pixel lines, one pixel either side
// of the edge. Edges lie on the grid line pixel just before a cell, shared with its neighbour.
void SheetView::PaintBorders(QPainter& p, int r0, int r1, int c0, int c1) {
  const xlsx::Worksheet& sheet = *Sheet();
  auto pen_of = [](const BorderLine& line) {
    QPen pen(line.color, line.width == 3 && !line.double_line ? 3 : line.width == 2 ? 2 : 1);
    pen.setStyle(line.style);
    pen.setCapStyle(Qt::FlatCap);
    return pen;
  };
  auto draw = [&](const BorderLine& line, QPoint a, QPoint b, bool horizontal) {
    if (!line) return;
    if (line.double_line) {
      p.setPen(QPen(line.color, 1));
      const QPoint d = horizontal ? QPoint(0, 1) : QPoint(1, 0);
      p.drawLine(a - d, b - d);
      p.drawLine(a + d, b + d);
      return;
    }
    p.setPen(pen_of(line));
    p.drawLine(a, b);
  };
  // The cells next to the range too: their borders touch its edge.
  const int rr0 = std::max(1, r0 - 1), cc0 = std::max(1, c0 - 1);
  for (int r = rr0; r <= r1; ++r) {
    if (RowPixels(r) == 0) continue;
    for (int c = cc0; c <= c1; ++c) {
      if (ColumnPixels(c) == 0) continue;
      const int style = sheet.Style(r, c);
      // Format 0 is passed over without looking at it, so its borders are never drawn.
      if (style == 0) continue;
      const CellFormat& f = formats_.Get(*book_, style);
      if (!f.left && !f.right && !f.top && !f.bottom) continue;
      const xlsx::CellRange* m = MergeAt(r, c);
      const int x0 = ColX(c) - 1, x1 = ColX(c + 1) - 1, y0 = RowY(r) - 1, y1 = RowY(r + 1) - 1;
      // Inside a merged range only its outer edges have borders.
      if (!m || m->top == r) draw(f.top, {x0, y0}, {x1, y0}, true);
      if (!m || m->bottom == r) draw(f.bottom, {x0, y1}, {x1, y1}, true);
      if (!m || m->left == c) draw(f.left, {x0, y0}, {x0, y1}, false);
      if (!m || m->right == c) draw(f.right, {x1, y0}, {x1, y1}, false);
    }
  }
}

// Draws the selection as far as it falls in this pane: a translucent shade over the range except
// the active cell, a 2-pixel frame around it and, for selections of more than one cell, a thin
// frame inside the active cell.
void SheetView::PaintSelection(QPainter& p, const QRect& clip) {
  const xlsx::CellRange sel = Selection();
  const QRect rect = RangeRect(sel, clip);
  if (rect.isEmpty()) return;
  QColor fill = kSelectionColor;
  fill.setAlpha(34);
  // For an active cell inside a merge this covers the whole merge, which is left unshaded.
  const QRect active = CellRect(active_.row, active_.col);
  // The active cell stays clear; the rest of the selection is shaded.
  const QRegion shaded = QRegion(rect) - QRegion(active);
  p.save();
  p.setClipRegion(shaded.intersected(clip));
  p.fillRect(rect, fill);
  p.restore();
  p.setClipRect(clip);
  p.setPen(QPen(kSelectionColor, 2));
  p.setBrush(Qt::NoBrush);
  p.drawRect(rect.adjusted(0, 0, -1, -1));
  if (sel.Rows() > 1 || sel.Columns() > 1) {
    p.setPen(QPen(kSelectionColor, 1));
    p.drawRect(active.adjusted(1, 1, -2, -2));
  }
}

// Draws column headers for the scrolled and then the frozen columns, row headers the same way,
// then the corner. Headers of selected lines get a highlight, darker text and a 2-pixel line on
// the edge facing the cells; whole-row and whole-sheet selections reach every column and so
// highlight every column header.
void SheetView::PaintHeaders(QPainter& p) {
  const QRect all = viewport()->rect();
  const xlsx::CellRange sel = Selection();
  const QFont header_font = font();
  p.setFont(header_font);
  // Column headers.
  const int fw = FrozenWidth();
  const int first_col = ColAtX(left_ + fw), last_col = VisibleLastCol();
  auto column_header = [&](int c, const QRect& clip) {
    const int w = ColumnPixels(c);
    if (w == 0) return;
    const QRect cell(ColX(c), 0, w, top_);
    p.setClipRect(clip);
    const bool selected = c >= sel.left && c <= sel.right;
    p.fillRect(cell, selected ? kHeaderSelectedColor : kHeaderColor);
    p.setPen(kHeaderLineColor);
    p.drawLine(cell.right(), cell.top(), cell.right(), cell.bottom());
    p.drawLine(cell.left(), cell.bottom(), cell.right(), cell.bottom());
    p.setPen(selected ? kSelectionColor.darker(130) : kHeaderTextColor);
    p.drawText(cell.adjusted(0, 0, -1, -1), Qt::AlignCenter, Q(xlsx::ColumnName(c)));
    if (selected) {
      p.setPen(QPen(kSelectionColor, 2));
      p.drawLine(cell.left(), cell.bottom(), cell.right(), cell.bottom());
    }
  };
  // The strip is filled first so the part past the last built column still has header colour.
  p.fillRect(QRect(left_, 0, all.width(), top_), kHeaderColor);
  for (int c = first_col; c <= last_col; ++c) column_header(c, QRect(left_ + fw, 0, all.width(), top_));
  for (int c = 1; c <= frozen_cols_; ++c) column_header(c, QRect(left_, 0, fw, top_));
  // Row headers.
  const int fh = FrozenHeight();
  const int first_row = RowAtY(top_ + fh), last_row = VisibleLastRow();
  const int row_header_left = margin_;
  auto row_header = [&](int r, const QRect& clip) {
    const int h = RowPixels(r);
    if (h == 0) return;
    const QRect cell(row_header_left, RowY(r), left_ - row_header_left, h);
    p.setClipRect(clip);
    const bool selected = r >= sel.top && r <= sel.bottom;
    p.fillRect(cell, selected ? kHeaderSelectedColor : kHeaderColor);
    p.setPen(kHeaderLineColor);
    p.drawLine(cell.left(), cell.bottom(), cell.right(), cell.bottom());
    p.drawLine(cell.right(), cell.top(), cell.right(), cell.bottom());
    p.setPen(selected ? kSelectionColor.darker(130) : kHeaderTextColor);
    p.drawText(cell.adjusted(0, 0, -4, -1), Qt::AlignRight | Qt::AlignVCenter, QString::number(r));
    if (selected) {
      p.setPen(QPen(kSelectionColor, 2));
      p.drawLine(cell.right(), cell.top(), cell.right(), cell.bottom());
    }
  };
  p.setClipping(false);
  // Same for the row header strip below the column headers.
  p.fillRect(QRect(row_header_left, top_, left_ - row_header_left, all.height()), kHeaderColor);
  for (int r = first_row; r <= last_row; ++r) row_header(r, QRect(0, top_ + fh, left_, all.height()));
  for (int r = 1; r <= frozen_rows_; ++r) row_header(r, QRect(0, top_, left_, fh));
  p.setClipping(false);
  // The corner selects the whole sheet.
  const QRect corner(0, 0, left_, top_);
  p.fillRect(corner, kHeaderColor);
  p.setPen(kHeaderLineColor);
  p.drawLine(corner.right(), 0, corner.right(), corner.bottom());
  p.drawLine(0, corner.bottom(), corner.right(), corner.bottom());
  QPolygon triangle;
  triangle << QPoint(corner.right() - 4, corner.bottom() - 12) << QPoint(corner.right() - 4, corner.bottom() - 4)
           << QPoint(corner.right() - 12, corner.bottom() - 4);
  // A small grey triangle drawn in the corner cell's bottom-right.
  p.setBrush(QColor(0xB8, 0xBD, 0xC4));
  p.setPen(Qt::NoPen);
  p.drawPolygon(triangle);
  p.setBrush(Qt::NoBrush);
}

// Draws the band margin left of the row headers, with a caption above it in the header strip. Each
// band is drawn up to twice, once for its rows in the frozen part and once for those in the
// scrolled part, each clipped to its part.
void SheetView::PaintBandMargin(QPainter& p) {
  const QRect all = viewport()->rect();
  const QRect margin(0, top_, margin_, all.height() - top_);
  p.fillRect(margin, QColor(0xFA, 0xFA, 0xFB));
  p.setPen(kHeaderLineColor);
  p.drawLine(margin.right(), margin.top(), margin.right(), margin.bottom());
  if (margin.top() > 0) {
    p.fillRect(QRect(0, 0, margin_, top_), kHeaderColor);
    QFont caption = font();
    caption.setBold(true);
    p.setFont(caption);
    p.setPen(kHeaderTextColor);
    p.drawText(QRect(8, 0, margin_ - 8, top_), Qt::AlignVCenter | Qt::AlignLeft, tr("Bands"));
  }
  const int fh = FrozenHeight();
  QFont name_font = font();
  p.setFont(name_font);
  const QFontMetrics fm(name_font);
  for (const BandOverlay& band : bands_) {
    const QColor color = BandColor(band.band_type);
    // The band's rows in the frozen part and in the scrolled part.
    for (int part = 0; part < 2; ++part) {
      int first = band.first_row, last = band.last_row;
      QRect clip;
      if (part == 0) {
        last = std::min(last, frozen_rows_);
        clip = QRect(0, top_, margin_, fh);
      } else {
        first = std::max(first, frozen_rows_ + 1);
        clip = QRect(0, top_ + fh, margin_, all.height());
      }
      if (first > last) continue;
      // The rectangle spans the band's rows inset by one or two pixels and may run out of its
      // clip; the name is centred in the visible part, so it stays in view while the band scrolls.
      const QRect rect(QPoint(3, RowY(first) + 1), QPoint(margin_ - 5, RowY(last + 1) - 2));
      const QRect shown = rect.intersected(clip);
      if (shown.height() <= 0) continue;
      p.setClipRect(clip);
      QColor back = color;
      back.setAlpha(46);
      p.setPen(Qt::NoPen);
      p.setBrush(back);
      p.drawRoundedRect(rect, 3, 3);
      p.fillRect(QRect(rect.left(), rect.top(), 4, rect.height()), color);
      p.setPen(color.darker(160));
      // Long names are cut with an ellipsis to fit the rectangle.
      const QString name = fm.elidedText(band.name, Qt::ElideRight, rect.width() - 12);
      p.drawText(shown.adjusted(9, 0, -3, 0), Qt::AlignVCenter | Qt::AlignLeft, name);
      p.setBrush(Qt::NoBrush);
    }
  }
  p.setClipping(false);
}

// ---- Selection -----------------------------------------------------------------------------------

xlsx::CellRange SheetView::Selection() const {
  // Whole-sheet, row and column selections reach the workbook's limits rather than the built grid;
  // only a cell selection is widened over merges.
  switch (kind_) {
    case SelectionKind::All: return {1, 1, xlsx::kMaxRows, xlsx::kMaxColumns};
    case SelectionKind::Rows:
      return {std::min(anchor_.row, active_.row), 1, std::max(anchor_.row, active_.row), xlsx::kMaxColumns};
    case SelectionKind::Columns:
      return {1, std::min(anchor_.col, active_.col), xlsx::kMaxRows, std::max(anchor_.col, active_.col)};
    case SelectionKind::Cells: break;
  }
  return ExpandToMerges({std::min(anchor_.row, active_.row), std::min(anchor_.col, active_.col),
                         std::max(anchor_.row, active_.row), std::max(anchor_.col, active_.col)});
}

// Rows and the whole sheet read as "3:5" and "1:" followed by the row limit, columns as "B:D",
// cells as the range's name.
QString SheetView::SelectionAddress() const {
  const xlsx::CellRange s = Selection();
  switch (kind_) {
    case SelectionKind::Rows:
    case SelectionKind::All: return QString("%1:%2").arg(s.top).arg(s.bottom);
    case SelectionKind::Columns: return Q(xlsx::ColumnName(s.left) + ":" + xlsx::ColumnName(s.right));
    case SelectionKind::Cells: break;
  }
  return Q(xlsx::RangeName(s));
}

// Selects what an address names, ignoring '$' and surrounding spaces: first a cell range, then
// whole rows such as "3:4", then whole columns such as "B:C". A single token that is not a range
// gives false.
bool SheetView::SelectAddress(const QString& address) {
  std::string text = address.trimmed().toStdString();
  text.erase(std::remove(text.begin(), text.end(), '$'), text.end());
  if (text.empty()) return false;
  if (const auto range = xlsx::ParseRange(text)) {
    SelectRange(*range);
    return true;
  }
  // Whole rows "3:4" and whole columns "B:C".
  const std::size_t colon = text.find(':');
  const std::string a = text.substr(0, colon), b = colon == std::string::npos ? a : text.substr(colon + 1);
  // Up to 7 digits keeps stoi within int; numbers must lie in 1..kMaxRows.
  auto number = [](const std::string& s) -> std::optional<int> {
    if (s.empty() || s.size() > 7 || !std::all_of(s.begin(), s.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
      return std::nullopt;
    const int n = std::stoi(s);
    if (n < 1 || n > xlsx::kMaxRows) return std::nullopt;
    return n;
  };
  if (colon != std::string::npos) {
    if (const auto r1 = number(a), r2 = number(b); r1 && r2) {
      SelectRange({std::min(*r1, *r2), 1, std::max(*r1, *r2), xlsx::kMaxColumns}, SelectionKind::Rows);
      return true;
    }
    if (const auto c1 = xlsx::ParseColumn(a), c2 = xlsx::ParseColumn(b); c1 && c2) {
      SelectRange({1, std::min(*c1, *c2), xlsx::kMaxRows, std::max(*c1, *c2)}, SelectionKind::Columns);
      return true;
    }
  }
  return false;
}

// Selects range with the given kind. The active cell becomes the range's top-left and the anchor
// its bottom-right; for rows and columns the other coordinate is fixed at 1.
void SheetView::SelectRange(const xlsx::CellRange& range, SelectionKind kind) {
  if (editor_) CommitEdit();
  kind_ = kind;
  // The active cell is the range's first, as a spreadsheet selects an address.
  switch (kind) {
    case SelectionKind::Cells:
    case SelectionKind::All:
      active_ = {range.top, range.left};
      anchor_ = {range.bottom, range.right};
      break;
    case SelectionKind::Rows:
      active_ = {range.top, 1};
      anchor_ = {range.bottom, 1};
      break;
    case SelectionKind::Columns:
      active_ = {1, range.left};
      anchor_ = {1, range.right};
      break;
  }
  // Scrolls first toward the anchor, capped at the built grid plus its spare lines so whole rows
  // or columns do not grow the grid to the workbook limit, then to the active cell, which leaves
  // the top-left in view.
  EnsureVisible(std::min(anchor_.row, rows_ + kSpareRows), std::min(anchor_.col, cols_ + kSpareColumns));
  EnsureVisible(active_.row, active_.col);
  viewport()->update();
  emit SelectionChanged();
}

// Scrolls as little as needed to show a cell: a line left of or above the view becomes the first
// one, a line past the right or bottom ends the view, but never so far that its start leaves the
// view. Frozen lines need no scrolling. GrowTo runs first so the edge arrays cover the cell.
void SheetView::EnsureVisible(int row, int col) {
  GrowTo(row, col);
  if (!viewport()->isVisible()) {
    // Before the view is shown it has no size yet: it scrolls once it has.
    pending_visible_ = xlsx::CellPos{row, col};
    return;
  }
  if (col > frozen_cols_) {
    const int view_w = viewport()->width() - left_ - FrozenWidth();
    const int x0 = col_x_[static_cast<std::size_t>(col)] - FrozenWidth();
    const int x1 = col_x_[static_cast<std::size_t>(col) + 1] - FrozenWidth();
    QScrollBar* h = horizontalScrollBar();
    if (x0 < h->value()) h->setValue(x0);
    else if (x1 > h->value() + view_w) h->setValue(std::min(x0, x1 - view_w));
  }
  if (row > frozen_rows_) {
    const int view_h = viewport()->height() - top_ - FrozenHeight();
    const int y0 = row_y_[static_cast<std::size_t>(row)] - FrozenHeight();
    const int y1 = row_y_[static_cast<std::size_t>(row) + 1] - FrozenHeight();
    QScrollBar* v = verticalScrollBar();
    if (y0 < v->value()) v->setValue(y0);
    else if (y1 > v->value() + view_h) v->setValue(std::min(y0, y1 - view_h));
  }
}

void SheetView::SetActive(xlsx::CellPos cell, bool extend) {
  // The clamp is to the workbook limits; EnsureVisible then grows the grid to reach the cell.
  cell.row = std::clamp(cell.row, 1, xlsx::kMaxRows);
  cell.col = std::clamp(cell.col, 1, xlsx::kMaxColumns);
  active_ = cell;
  // Without extend the anchor follows and the selection falls back to cells; with it the anchor
  // and kind stay.
  if (!extend) {
    anchor_ = cell;
    kind_ = SelectionKind::Cells;
  }
  EnsureVisible(cell.row, cell.col);
  viewport()->update();
  emit SelectionChanged();
}

// Moves the active cell by a step, or extends the selection with extend.
void SheetView::MoveActive(int drow, int dcol, bool extend) {
  xlsx::CellPos next = active_;
  // From a merged range, moving steps over the whole range.
  if (const xlsx::CellRange* m = MergeAt(active_.row, active_.col); m && !extend) {
    // Moving out of a merge starts from its far side in the direction of travel.
    if (drow > 0) next.row = m->bottom;
    if (dcol > 0) next.col = m->right;
    if (drow < 0) next.row = m->top;
    if (dcol < 0) next.col = m->left;
  }
  next.row += drow;
  next.col += dcol;
  // Hidden rows and columns are stepped over.
  while (drow != 0 && next.row >= 1 && next.row <= rows_ && RowPixels(next.row) == 0) next.row += drow > 0 ? 1 : -1;
  while (dcol != 0 && next.col >= 1 && next.col <= cols_ && ColumnPixels(next.col) == 0) next.col += dcol > 0 ? 1 : -1;
  // Landing inside a merge goes to its top-left cell, where its contents live.
  if (const xlsx::CellRange* m = MergeAt(next.row, next.col); m && !extend) next = {m->top, m->left};
  // Extending a row or column selection changes only its own axis: the other coordinate of the
  // active cell stays.
  if (kind_ != SelectionKind::Cells && extend) {
    if (kind_ == SelectionKind::Rows) next.col = active_.col;
    if (kind_ == SelectionKind::Columns) next.row = active_.row;
    active_ = {std::clamp(next.row, 1, xlsx::kMaxRows), std::clamp(next.col, 1, xlsx::kMaxColumns)};
    EnsureVisible(active_.row, active_.col);
    viewport()->update();
    emit SelectionChanged();
    return;
  }
  SetActive(next, extend);
}

// ---- Mouse -----------------------------------------------------------------------------------------

namespace {

// Whether pos lies on an edge of line (a column or row) that a drag resizes: its far edge, or its
// near edge, which is the far edge of the last visible line before it; line becomes the line
// whose edge it is.
template <class Start, class Size>
bool OnResizeEdge(int pos, int& line, int tolerance, Start start, Size size) {
  if (std::abs(pos - start(line + 1)) <= tolerance) return true;
  if (std::abs(pos - start(line)) > tolerance || line <= 1) return false;
  --line;
  while (line > 1 && size(line) == 0) --line;
  return true;
}

}  // namespace

// The order of tests matters: the band margin beside the rows first, then the corner, the column
// header strip, the row header strip and the cells. The resize tolerance is 3 pixels for columns
// and 2 for rows.
SheetView::Hit SheetView::HitTest(const QPoint& pos) const {
  Hit hit;
  if (pos.x() < margin_ && pos.y() >= top_) {
    hit.where = Hit::Margin;
    hit.row = RowAtY(pos.y());
    return hit;
  }
  if (pos.x() < left_ && pos.y() < top_) {
    hit.where = Hit::Corner;
    return hit;
  }
  if (pos.y() < top_) {
    hit.where = Hit::ColumnHeader;
    hit.col = ColAtX(pos.x());
    hit.column_edge = OnResizeEdge(
        pos.x(), hit.col, 3, [this](int c) { return ColX(c); }, [this](int c) { return ColumnPixels(c); });
    return hit;
  }
  if (pos.x() < left_) {
    hit.where = Hit::RowHeader;
    hit.row = RowAtY(pos.y());
    hit.row_edge = OnResizeEdge(
        pos.y(), hit.row, 2, [this](int r) { return RowY(r); }, [this](int r) { return RowPixels(r); });
    return hit;
  }
  hit.where = Hit::Cell;
  hit.row = RowAtY(pos.y());
  hit.col = ColAtX(pos.x());
  return hit;
}

void SheetView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
  setFocus(Qt::MouseFocusReason);
  // When the editor's text does not parse the press is dropped and the editor stays open.
  if (editor_ && !CommitEdit()) return;
  const Hit hit = HitTest(event->position().toPoint());
  const bool extend = event->modifiers() & Qt::ShiftModifier;
  switch (hit.where) {
    // The corner selects the whole sheet and makes A1 active.
    case Hit::Corner:
      kind_ = SelectionKind::All;
      anchor_ = {1, 1};
      active_ = {1, 1};
      viewport()->update();
      emit SelectionChanged();
      break;
    case Hit::ColumnHeader:
      // Starts a column resize; the start position and old width let mouseMoveEvent compute the
      // new width.
      if (hit.column_edge && !read_only_) {
        drag_ = Drag::ColumnEdge;
        resize_index_ = hit.col;
        resize_start_ = static_cast<int>(event->position().x());
        resize_origin_ = ColumnPixels(hit.col);
        return;
      }
      // Shift-clicking extends an existing column selection; any other click starts a new one at
      // this column.
      if (!(extend && kind_ == SelectionKind::Columns)) anchor_ = {1, hit.col};
      kind_ = SelectionKind::Columns;
      active_ = {1, hit.col};
      drag_ = Drag::Columns;
      viewport()->update();
      emit SelectionChanged();
      break;
    case Hit::RowHeader:
      if (hit.row_edge && !read_only_) {
        drag_ = Drag::RowEdge;
        resize_index_ = hit.row;
        resize_start_ = static_cast<int>(event->position().y());
        resize_origin_ = RowPixels(hit.row);
        return;
      }
      // Same as for columns, along rows.
      if (!(extend && kind_ == SelectionKind::Rows)) anchor_ = {hit.row, 1};
      kind_ = SelectionKind::Rows;
      active_ = {hit.row, 1};
      drag_ = Drag::Rows;
      viewport()->update();
      emit SelectionChanged();
      break;
    case Hit::Margin:
      // A band's name selects its rows.
      for (const BandOverlay& band : bands_)
        if (hit.row >= band.first_row && hit.row <= band.last_row) {
          SelectRange({band.first_row, 1, band.last_row, xlsx::kMaxColumns}, SelectionKind::Rows);
          break;
        }
      break;
    case Hit::Cell: {
      xlsx::CellPos cell{hit.row, hit.col};
      // Without shift a click inside a merge selects its top-left cell; shift extends only a cell
      // selection, anything else starts a new one.
      if (!extend)
        if (const xlsx::CellRange* m = MergeAt(cell.row, cell.col)) cell = {m->top, m->left};
      SetActive(cell, extend && kind_ == SelectionKind::Cells);
      drag_ = Drag::Cells;
      break;
    }
    case Hit::None: break;
  }
}

void SheetView::mouseMoveEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  // Without a drag the cursor shows whether the point is on a resize edge, and only where resizing
  // is allowed.
  if (drag_ == Drag::None) {
    const Hit hit = HitTest(pos);
    if (!read_only_ && hit.column_edge) viewport()->setCursor(Qt::SplitHCursor);
    else if (!read_only_ && hit.row_edge) viewport()->setCursor(Qt::SplitVCursor);
    else viewport()->unsetCursor();
    return;
  }
  switch (drag_) {
    case Drag::ColumnEdge:
    case Drag::RowEdge: {
      // The new size shows while dragging; the command is done on release.
      const int delta = drag_ == Drag::ColumnEdge ? pos.x() - resize_start_ : pos.y() - resize_start_;
      const int px = std::max(0, resize_origin_ + delta);
      auto& edges = drag_ == Drag::ColumnEdge ? col_x_ : row_y_;
      const auto index = static_cast<std::size_t>(resize_index_);
      // The preview moves every edge after the line by the change in size, straight in col_x_ or
      // row_y_; FinishResize rebuilds the arrays from the sheet afterwards.
      const int shift = px - (edges[index + 1] - edges[index]);
      for (std::size_t i = index + 1; i < edges.size(); ++i) edges[i] += shift;
      viewport()->update();
      return;
    }
    case Drag::Cells: {
      // The point is clamped into the viewport, so dragging past an edge selects the cell at that
      // edge and SetActive scrolls toward it.
      const int row = RowAtY(std::clamp(pos.y(), top_, viewport()->height()));
      const int col = ColAtX(std::clamp(pos.x(), left_, viewport()->width()));
      if (xlsx::CellPos{row, col} != active_) SetActive({row, col}, true);
      return;
    }
    case Drag::Rows: {
      const int row = RowAtY(std::max(pos.y(), top_));
      if (row != active_.row) {
        active_ = {row, 1};
        // Scrolls only toward the row; the column given is the first visible scrollable one.
        EnsureVisible(row, std::max(1, ColAtX(left_ + FrozenWidth())));
        viewport()->update();
        emit SelectionChanged();
      }
      return;
    }
    case Drag::Columns: {
      const int col = ColAtX(std::max(pos.x(), left_));
      if (col != active_.col) {
        active_ = {1, col};
        viewport()->update();
        emit SelectionChanged();
      }
      return;
    }
    case Drag::None: return;
  }
}

void SheetView::mouseReleaseEvent(QMouseEvent* event) {
  // The drag is cleared before FinishResize, which runs commands and redraws.
  const Drag drag = drag_;
  drag_ = Drag::None;
  if (drag == Drag::None) return QAbstractScrollArea::mouseReleaseEvent(event);
  if (drag == Drag::ColumnEdge || drag == Drag::RowEdge) FinishResize(drag == Drag::ColumnEdge);
  event->accept();
}

// Ends a resize drag. The new size is read from the preview edges, then the arrays are rebuilt
// from the sheet; an unchanged size pushes nothing. For the command the selection is set to the
// lines to resize and put back afterwards: dragging C to 100 pixels with B:D selected as columns
// sets B:D to 100 / 7, about 14.29.
void SheetView::FinishResize(bool columns) {
  const auto index = static_cast<std::size_t>(resize_index_);
  const auto& edges = columns ? col_x_ : row_y_;
  const int px = edges[index + 1] - edges[index];
  const xlsx::CellRange sel = Selection();
  if (columns)
    RebuildColumns();
  else
    RebuildRows();
  viewport()->update();
  if (px == resize_origin_) return;
  // Resizing a selected column or row resizes every selected one. The size commands act on the
  // selection, so it is those lines while the command runs.
  const SelectionKind kind = columns ? SelectionKind::Columns : SelectionKind::Rows;
  const int first = columns ? sel.left : sel.top, last = columns ? sel.right : sel.bottom;
  // Every selected line is resized only when the dragged line lies in a selection of the same
  // kind; otherwise only the dragged line.
  const bool all = kind_ == kind && resize_index_ >= first && resize_index_ <= last;
  const int from = all ? first : resize_index_, to = all ? last : resize_index_;
  const xlsx::CellPos anchor = anchor_, active = active_;
  const SelectionKind selected = kind_;
  kind_ = kind;
  anchor_ = columns ? xlsx::CellPos{1, from} : xlsx::CellPos{from, 1};
  active_ = columns ? xlsx::CellPos{1, to} : xlsx::CellPos{to, 1};
  if (columns)
    SetColumnWidth(PixelsToWidth(px));
  else
    SetRowHeight(PixelsToPoints(px));
  kind_ = selected;
  anchor_ = anchor;
  active_ = active;
}

void SheetView::mouseDoubleClickEvent(QMouseEvent* event) {
  const Hit hit = HitTest(event->position().toPoint());
  // Only a left double click on a cell opens the editor.
  if (hit.where == Hit::Cell && event->button() == Qt::LeftButton) EditCell();
}

bool SheetView::viewportEvent(QEvent* event) {
  // Leaving the viewport drops a resize cursor unless a drag is running.
  if (event->type() == QEvent::Leave && drag_ == Drag::None) viewport()->unsetCursor();
  return QAbstractScrollArea::viewportEvent(event);
}

// ---- Keyboard --------------------------------------------------------------------------------------

void SheetView::keyPressEvent(QKeyEvent* event) {
  if (editor_) {
    // Keys reaching the view while its editor is open are the editor's.
    QApplication::sendEvent(editor_, event);
    return;
  }
  const bool shift = event->modifiers() & Qt::ShiftModifier;
  const bool ctrl = event->modifiers() & Qt::ControlModifier;
  // A page is as many rows of the active row's height as fit below the headers and frozen rows, at
  // least one.
  const int page = std::max(1, (viewport()->height() - top_ - FrozenHeight()) / std::max(1, RowPixels(active_.row)));
  if (event->matches(QKeySequence::Undo)) return undo_->undo();
  if (event->matches(QKeySequence::Redo)) return undo_->redo();
  // Only the kind changes; anchor and active cell stay where they were.
  if (event->matches(QKeySequence::SelectAll)) {
    kind_ = SelectionKind::All;
    viewport()->update();
    emit SelectionChanged();
    return;
  }
  if (ctrl && !read_only_) {
    switch (event->key()) {
      case Qt::Key_B: return ToggleBold();
      case Qt::Key_I: return ToggleItalic();
      case Qt::Key_U: return ToggleUnderline();
      default: break;
    }
  }
  switch (event->key()) {
    case Qt::Key_Up: return MoveActive(-1, 0, shift);
    case Qt::Key_Down: return MoveActive(1, 0, shift);
    case Qt::Key_Left: return MoveActive(0, -1, shift);
    case Qt::Key_Right: return MoveActive(0, 1, shift);
    // Page up stops at row 1.
    case Qt::Key_PageUp: return MoveActive(-std::min(page, active_.row - 1), 0, shift);
    case Qt::Key_PageDown: return MoveActive(page, 0, shift);
    // Home goes to column 1 of the current row, with Ctrl to A1.
    case Qt::Key_Home: return SetActive({ctrl ? 1 : active_.row, 1}, shift);
    // Tab and Enter always move a single active cell, never extending.
    case Qt::Key_Tab: return MoveActive(0, 1, false);
    case Qt::Key_Backtab: return MoveActive(0, -1, false);
    case Qt::Key_Return:
    case Qt::Key_Enter: return MoveActive(shift ? -1 : 1, 0, false);
    case Qt::Key_F2: EditCell(); return;
    case Qt::Key_Delete:
      if (!read_only_) ClearSelectionContents();
      return;
    case Qt::Key_Backspace:
      if (!read_only_) EditCell(QString());
      return;
    // Escape is left to the widgets around the view.
    case Qt::Key_Escape: event->ignore(); return;
    default: break;
  }
  const QString text = event->text();
  // A printable key opens the editor with that character as its whole text.
  if (!ctrl && !(event->modifiers() & Qt::AltModifier) && !text.isEmpty() && text.at(0).isPrint()) {
    if (EditCell(text)) return;
  }
  QAbstractScrollArea::keyPressEvent(event);
}

// ---- In-place editing -------------------------------------------------------------------------------

bool SheetView::IsEditing() const { return editor_ != nullptr; }
QLineEdit* SheetView::Editor() const { return editor_; }

// Opens the editor on the active cell. A missing replacement starts from EditText, an empty one,
// as Backspace passes, from nothing. It gives false when read-only or without a sheet, and true at
// once when an editor is already open. The selection shrinks to the active cell, moved to a
// merge's top-left, and the editor takes the cell's font, fill and text colour.
bool SheetView::EditCell(std::optional<QString> replacement) {
  if (read_only_ || !Sheet()) return false;
  if (editor_) return true;
  if (kind_ != SelectionKind::Cells) {
    // Typing into a selection of rows or columns edits its active cell.
    kind_ = SelectionKind::Cells;
    anchor_ = active_;
  }
  if (const xlsx::CellRange* m = MergeAt(active_.row, active_.col)) active_ = {m->top, m->left};
  EnsureVisible(active_.row, active_.col);
  editor_ = new QLineEdit(viewport());
  editor_->setObjectName("SheetCellEditor");
  editor_->setFrame(false);
  const CellFormat& f = ActiveFormat();
  editor_->setFont(f.font);
  QPalette pal = editor_->palette();
  pal.setColor(QPalette::Base, f.fill ? *f.fill : QColor(Qt::white));
  pal.setColor(QPalette::Text, f.font_color.isValid() ? f.font_color : QColor(Qt::black));
  editor_->setPalette(pal);
  editor_->setStyleSheet(QString("QLineEdit { border: 2px solid %1; padding: 0 1px; }").arg(kSelectionColor.name()));
  editor_->setText(replacement ? *replacement : EditText(active_.row, active_.col));
  editor_->installEventFilter(this);
  // The editor grows with its text.
  connect(editor_, &QLineEdit::textChanged, this, [this] { PlaceEditor(); });
  PlaceEditor();
  editor_->show();
  editor_->setFocus();
  // Puts the cursor at the end without selecting the text.
  editor_->end(false);
  viewport()->update();
  emit EditingChanged(true);
  return true;
}

// Covers the cell and two pixels around it. The width is at least the cell's, grown to the text
// plus "MM" and 8 pixels but not past the viewport's right edge; the height fits the font.
void SheetView::PlaceEditor() {
  if (!editor_) return;
  QRect rect = CellRect(active_.row, active_.col).adjusted(-2, -2, 1, 1);
  const int needed = QFontMetrics(editor_->font()).horizontalAdvance(editor_->text() + "MM") + 8;
  rect.setWidth(std::max(rect.width(), std::min(needed, viewport()->width() - rect.left())));
  rect.setHeight(std::max(rect.height(), QFontMetrics(editor_->font()).height() + 6));
  editor_->setGeometry(rect);
}

// Writes the editor's text to the active cell. When WriteTyped fails the editor stays open and
// false is returned, so callers give up their action. Deletion is deferred because CommitEdit can
// run inside the editor's own key event, through eventFilter.
bool SheetView::CommitEdit() {
  if (!editor_) return true;
  const QString text = editor_->text();
  if (!WriteTyped(active_.row, active_.col, text)) return false;
  QLineEdit* editor = editor_;
  editor_ = nullptr;
  editor->removeEventFilter(this);
  editor->hide();
  editor->deleteLater();
  setFocus();
  viewport()->update();
  emit EditingChanged(false);
  return true;
}

// Closes the editor without writing anything.
void SheetView::CancelEdit() {
  if (!editor_) return;
  QLineEdit* editor = editor_;
  editor_ = nullptr;
  editor->removeEventFilter(this);
  editor->hide();
  editor->deleteLater();
  setFocus();
  viewport()->update();
  emit EditingChanged(false);
}

// In the editor Escape cancels, and Enter and Tab commit and then move as the view's keys do; when
// the commit fails the key is still taken and the editor stays open.
bool SheetView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == editor_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    switch (key->key()) {
      case Qt::Key_Escape:
        CancelEdit();
        return true;
      case Qt::Key_Return:
      case Qt::Key_Enter:
        if (CommitEdit()) MoveActive(key->modifiers() & Qt::ShiftModifier ? -1 : 1, 0, false);
        return true;
      case Qt::Key_Tab:
        if (CommitEdit()) MoveActive(0, 1, false);
        return true;
      case Qt::Key_Backtab:
        if (CommitEdit()) MoveActive(0, -1, false);
        return true;
      default: break;
    }
  }
  if (watched == editor_ && event->type() == QEvent::ShortcutOverride) {
    // Keys the editor needs are not taken by shortcuts of the window around it.
    event->accept();
    // Returning false lets the editor still receive the key after the shortcut is refused.
    return false;
  }
  return QAbstractScrollArea::eventFilter(watched, event);
}

// Parses typed text for a cell and pushes one command. A parse error is shown in a message box and
// gives false. Dates become workbook serials in the book's date system. Text that reproduces the
// cell's current edit text changes nothing, except in formula cells, which are always written.
bool SheetView::WriteTyped(int row, int col, const QString& typed_text) {
  const std::string text = typed_text.toStdString();
  const platform::Locale& locale = platform::CurrentLocale();
  xlsx::TypedValue typed;
  try {
    typed = xlsx::ParseTypedText(text, locale);
  } catch (const std::exception& e) {
    platform::ShowMessageBox(e.what(), platform::MessageBoxKind::Error);
    return false;
  }
  if (typed.kind == xlsx::TypedKind::Number &&
      (typed.format == xlsx::FormatHint::Date || typed.format == xlsx::FormatHint::DateTime))
    typed.number = xlsx::ToWorkbookSerial(typed.number, book_->Date1904());
  const xlsx::Worksheet& sheet = *Sheet();
  // Nothing to do for a text that gives the cell it has.
  if (!sheet.HasFormula(row, col) && EditText(row, col) == typed_text) return true;
  const int decimals = TypedDecimals(text, locale.decimal_separator);
  xlsx::Workbook* book = book_.get();
  undo_->push(new SheetCommand(*this, tr("Typing in %1").arg(Q(xlsx::CellName(row, col))), SheetCommand::What::Cells,
                               {row, col, row, col}, [typed, decimals, row, col, book](xlsx::Worksheet& s) {
    switch (typed.kind) {
      case xlsx::TypedKind::Empty: s.ClearContents({row, col, row, col}); return;
      case xlsx::TypedKind::Formula: s.SetFormula(row, col, typed.text); return;
      case xlsx::TypedKind::Text: s.SetValue(row, col, xlsx::CellValue::String(typed.text)); return;
      case xlsx::TypedKind::Boolean: s.SetValue(row, col, xlsx::CellValue::Boolean(typed.boolean)); return;
      case xlsx::TypedKind::Number: break;
    }
    s.SetValue(row, col, xlsx::CellValue::Number(typed.number));
    // A typed date, time or percentage gives a General cell the format it asks for.
    const int style = s.Style(row, col);
    xlsx::Stylesheet& styles = book->Styles();
    // Only cells with a General format get one from the typed value; a cell with any other format
    // keeps it.
    if (typed.format == xlsx::FormatHint::None || !IsGeneral(styles.NumberFormatCode(style))) return;
    switch (typed.format) {
      case xlsx::FormatHint::Date: s.SetStyle(row, col, styles.WithDateFormat(style, false)); break;
      case xlsx::FormatHint::DateTime: s.SetStyle(row, col, styles.WithDateFormat(style, true)); break;
      case xlsx::FormatHint::Time: s.SetStyle(row, col, styles.WithNumberFormat(style, "h:mm:ss")); break;
      // A percentage keeps the decimals that were typed, as TypedDecimals counted them.
      case xlsx::FormatHint::Percent: s.SetStyle(row, col, styles.WithPercentFormat(style, decimals)); break;
      case xlsx::FormatHint::None: break;
    }
  }));
  return true;
}

// ---- Commands ----------------------------------------------------------------------------------------

void SheetView::AfterChange(bool geometry) {
  // After size or merge changes the column settings are read again from the sheet and both edge
  // arrays rebuilt, keeping the scroll position. ReadSheetSettings also rereads the stored frozen
  // panes, grid setting and, where one is stored, the selection. The grid never shrinks here.
  if (geometry) {
    if (xlsx::Worksheet* sheet = Sheet()) {
      (void)sheet;
      const int keep_rows = rows_, keep_cols = cols_;
      const int h = horizontalScrollBar()->value(), v = verticalScrollBar()->value();
      ReadSheetSettings();
      rows_ = std::max(rows_, keep_rows);
      cols_ = std::max(cols_, keep_cols);
      RebuildRows();
      RebuildColumns();
      UpdateScrollBars();
      horizontalScrollBar()->setValue(h);
      verticalScrollBar()->setValue(v);
    }
  }
  viewport()->update();
}

// The cells a command on the selection acts on: whole rows and columns only as far as the sheet
// holds cells.
xlsx::CellRange SheetView::TargetRange() const {
  xlsx::CellRange r = Selection();
  if (kind_ != SelectionKind::Cells) {
    const std::optional<xlsx::CellRange> used = Sheet()->UsedRange();
    const int bottom = used ? used->bottom : 1, right = used ? used->right : 1;
    if (kind_ == SelectionKind::Columns || kind_ == SelectionKind::All) r.bottom = std::max(1, bottom);
    if (kind_ == SelectionKind::Rows || kind_ == SelectionKind::All) r.right = std::max(1, right);
  }
  return r;
}

// Pushes a format change over the target range. change runs once for each distinct format in the
// range, memoised in the map, and the action runs only once, so 10,000 cells in 3 formats ask the
// stylesheet for 3 derived formats. Cells whose format is already the result are not written.
void SheetView::Restyle(const QString& text, const std::function<int(int)>& change) {
  if (read_only_ || !Sheet()) return;
  if (editor_ && !CommitEdit()) return;
  const xlsx::CellRange range = TargetRange();
  undo_->push(new SheetCommand(*this, text, SheetCommand::What::Styles, range, [range, change](xlsx::Worksheet& s) {
    std::map<int, int> derived;
    for (int row = range.top; row <= range.bottom; ++row)
      for (int col = range.left; col <= range.right; ++col) {
        const int style = s.Style(row, col);
        auto [it, added] = derived.try_emplace(style, 0);
        if (added) it->second = change(style);
        if (it->second != style) s.SetStyle(row, col, it->second);
      }
  }));
}

void SheetView::SetBold(bool on) {
  // Asks the stylesheet for the cell's format with bold set or cleared.
  Restyle(on ? tr("Bold") : tr("Not Bold"), [this, on](int style) { return book_->Styles().WithFont(style, {.bold = on}); });
}
void SheetView::SetItalic(bool on) {
  Restyle(on ? tr("Italic") : tr("Not Italic"),
          [this, on](int style) { return book_->Styles().WithFont(style, {.italic = on}); });
}
void SheetView::SetUnderline(bool on) {
  Restyle(on ? tr("Underline") : tr("No Underline"), [this, on](int style) {
    return book_->Styles().WithFont(style, {.underline = on ? xlsx::Underline::Single : xlsx::Underline::None});
  });
}
// The toggles read the active cell's format and apply the opposite to the whole target range.
void SheetView::ToggleBold() { SetBold(!ActiveFormat().font.bold()); }
void SheetView::ToggleItalic() { SetItalic(!ActiveFormat().font.italic()); }
void SheetView::ToggleUnderline() { SetUnderline(!ActiveFormat().font.underline()); }

void SheetView::SetFontColor(const QColor& color) {
  // QColor::rgb carries alpha in its top byte; the mask keeps the 24 colour bits.
  const xlsx::Rgb rgb = color.rgb() & 0xFFFFFF;
  Restyle(tr("Font Colour"), [this, rgb](int style) { return book_->Styles().WithFont(style, {.color = rgb}); });
}

void SheetView::SetFillColor(const QColor& color) {
  const xlsx::Rgb rgb = color.rgb() & 0xFFFFFF;
  Restyle(tr("Fill Colour"), [this, rgb](int style) { return book_->Styles().WithFillColor(style, rgb); });
}

void SheetView::SetNumberFormat(const QString& code) {
  const std::string c = code.toStdString();
  Restyle(tr("Number Format"), [this, c](int style) { return book_->Styles().WithNumberFormat(style, c); });
}

// Merges only a cell selection of more than one cell. Selection already covers every merge it cut,
// and unmerging first removes merges inside it, so the new merge overlaps no other; the range is
// then selected.
void SheetView::MergeSelection() {
  if (read_only_ || !Sheet() || kind_ != SelectionKind::Cells) return;
  if (editor_ && !CommitEdit()) return;
  const xlsx::CellRange range = Selection();
  if (range.Rows() == 1 && range.Columns() == 1) return;
  undo_->push(new SheetCommand(*this, tr("Merge Cells"), SheetCommand::What::Merges, range, [range](xlsx::Worksheet& s) {
    s.Unmerge(range);
    s.Merge(range);
  }));
  SelectRange(range);
}

void SheetView::UnmergeSelection() {
  if (read_only_ || !Sheet()) return;
  if (editor_ && !CommitEdit()) return;
  const xlsx::CellRange range = TargetRange();
  // Removes every merge meeting the target range.
  undo_->push(new SheetCommand(*this, tr("Unmerge Cells"), SheetCommand::What::Merges, range,
                               [range](xlsx::Worksheet& s) { s.Unmerge(range); }));
}

// Clears contents only; the Cells snapshot holds the formats too, so undo puts back the cells as
// they were.
void SheetView::ClearSelectionContents() {
  if (read_only_ || !Sheet()) return;
  const xlsx::CellRange range = TargetRange();
  undo_->push(new SheetCommand(*this, tr("Delete"), SheetCommand::What::Cells, range,
                               [range](xlsx::Worksheet& s) { s.ClearContents(range); }));
}

void SheetView::SetRowHeight(double points) {
  if (read_only_ || !Sheet()) return;
  // Heights are clamped to 0..409.5 points. A row selection acts on its rows; column and
  // whole-sheet selections act on the used rows.
  points = std::clamp(points, 0.0, 409.5);
  xlsx::CellRange range = Selection();
  if (kind_ == SelectionKind::Columns || kind_ == SelectionKind::All) range = TargetRange();
  undo_->push(new SheetCommand(*this, tr("Row Height"), SheetCommand::What::RowHeights, range,
                               [range, points](xlsx::Worksheet& s) { s.SetRowHeight(range.top, range.bottom, points); }));
}

void SheetView::SetColumnWidth(double width) {
  if (read_only_ || !Sheet()) return;
  // Widths are clamped to 0..255. Row and whole-sheet selections act on the used columns.
  width = std::clamp(width, 0.0, 255.0);
  xlsx::CellRange range = Selection();
  if (kind_ == SelectionKind::Rows || kind_ == SelectionKind::All) range = TargetRange();
  undo_->push(new SheetCommand(*this, tr("Column Width"), SheetCommand::What::ColumnWidths, range,
                               [range, width](xlsx::Worksheet& s) { s.SetColumnWidth(range.left, range.right, width); }));
}

// ---- Bands ---------------------------------------------------------------------------------------------

void SheetView::SetBands(std::vector<BandOverlay> bands) {
  // The margin's width depends on the band names, so header sizes and scroll ranges follow before
  // the redraw.
  bands_ = std::move(bands);
  UpdateHeaderSizes();
  UpdateScrollBars();
  viewport()->update();
}

}  // namespace brelix::design
