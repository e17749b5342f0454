#pragma once
// SheetView: a worksheet of the xlsx engine drawn as a spreadsheet draws it, with row and column
// headers and sheet tabs, for the template editor window and the designer's report preview.
//
// It draws what the engine holds: values as their number formats show them in the user's
// language, fonts, fills, borders, alignment, merged ranges, column widths and row heights,
// hidden rows and columns and frozen panes; only the cells in sight are read and drawn. It
// selects cells, ranges, rows and columns with the mouse and the keyboard and gives the
// selection as an A1 range; edits cells in place with the typed-text rules of the user's language
// (F2, typing, double click; Enter commits, Escape cancels); applies the common formats with
// undo and redo; and saves through the engine, which rewrites only what changed and never
// leaves a half-written file. Given a report's bands, it tints their rows by band type and names
// them in a margin beside the row headers.

#include <QAbstractScrollArea>
#include <QString>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "design/sheet_format.h"
#include "xlsx/cell_ref.h"

class QLineEdit;
class QTabBar;
class QUndoStack;

namespace brelix::xlsx {
class Workbook;
class Worksheet;
}  // namespace brelix::xlsx

namespace brelix::design {

//! One band of a report over the rows of the template sheet, for the band overlay.
struct BandOverlay {
  int first_row = 1, last_row = 1;
  int band_type = 0;  //!< TBrelixBandType: 0 title ... 7 summary
  QString name;       //!< the band's display name
};

//! The colour of a band type in the overlay.
QColor BandColor(int band_type);

class SheetView : public QAbstractScrollArea {
  Q_OBJECT

 public:
  enum class SelectionKind { Cells, Rows, Columns, All };

  explicit SheetView(QWidget* parent = nullptr);
  ~SheetView() override;

  // ---- workbook ------------------------------------------------------------------------------
  //! Shows the workbook at its active sheet; the view owns it. Undo history starts anew.
  void SetWorkbook(std::unique_ptr<xlsx::Workbook> book);
  //! Opens the file through the engine; throws the engine's error naming the file.
  void OpenFile(const std::filesystem::path& file);
  //! A new workbook with one empty sheet.
  void NewWorkbook();
  xlsx::Workbook* Workbook() const { return book_.get(); }
  //! Saves the workbook to file through the engine (atomically: a new file renamed over the
  //! target); throws the engine's error, the file then being as it was. Marks the history clean.
  void Save(const std::filesystem::path& file);
  //! True when commands changed the workbook since it was shown or saved.
  bool Modified() const;
  QUndoStack& UndoStack() const { return *undo_; }
  //! No editing and no formatting: the view only selects.
  void SetReadOnly(bool read_only);
  bool ReadOnly() const { return read_only_; }

  // ---- sheets --------------------------------------------------------------------------------
  //! The sheet shown, as an index of the workbook (0-based, tab order).
  int CurrentSheet() const { return sheet_index_; }
  void SetCurrentSheet(int index);
  //! Shows the sheet of that name (without regard to case); false when there is none.
  bool ActivateSheet(const QString& name);
  xlsx::Worksheet* Sheet() const;
  QTabBar& SheetTabs() const { return *tabs_; }

  // ---- selection -----------------------------------------------------------------------------
  //! The selected rectangle (whole rows or columns reach the sheet's edge).
  xlsx::CellRange Selection() const;
  SelectionKind SelectionMode() const { return kind_; }
  xlsx::CellPos ActiveCell() const { return active_; }
  //! The selection as an A1 range without sheet name and without "$": "A5:F7", "B2" for one
  //! cell, "3:4" for whole rows, "B:C" for whole columns.
  QString SelectionAddress() const;
  //! Selects the range of an address ("B2", "A5:F7", "$A$5:$F$7", "3:4", "B:C"); false, leaving
  //! the selection, when the text is no such address.
  bool SelectAddress(const QString& address);
  void SelectRange(const xlsx::CellRange& range, SelectionKind kind = SelectionKind::Cells);
  //! Scrolls so that the cell is in sight.
  void EnsureVisible(int row, int col);

  // ---- editing -------------------------------------------------------------------------------
  //! True while the in-place editor is open.
  bool IsEditing() const;
  //! Opens the in-place editor on the active cell: with the cell's text as it would be typed,
  //! or with replacement (typing). False when read-only.
  bool EditCell(std::optional<QString> replacement = std::nullopt);
  //! Writes the editor's text into the cell as typed and closes the editor; false (the editor
  //! staying open) when the text is a formula that cannot be read, which is shown as a message.
  bool CommitEdit();
  void CancelEdit();
  QLineEdit* Editor() const;
  //! The text the in-place editor starts with for the cell: its formula in the user's language,
  //! or its constant as typed.
  QString EditText(int row, int col) const;
  //! The text the cell shows.
  QString DisplayText(int row, int col) const;

  // ---- commands on the selection (undoable) ---------------------------------------------------
  void SetBold(bool on);
  void SetItalic(bool on);
  void SetUnderline(bool on);
  void ToggleBold();
  void ToggleItalic();
  void ToggleUnderline();
  void SetFontColor(const QColor& color);
  void SetFillColor(const QColor& color);
  void SetNumberFormat(const QString& code);
  void MergeSelection();
  void UnmergeSelection();
  void ClearSelectionContents();
  //! Heights of the selected rows in points.
  void SetRowHeight(double points);
  //! Widths of the selected columns as the file stores them (see WidthToPixels).
  void SetColumnWidth(double width);
  //! The format of the active cell.
  const CellFormat& ActiveFormat() const;
  //! The format of a cell.
  const CellFormat& FormatOf(int row, int col) const;

  // ---- band overlay --------------------------------------------------------------------------
  void SetBands(std::vector<BandOverlay> bands);
  const std::vector<BandOverlay>& Bands() const { return bands_; }

  // ---- geometry --------------------------------------------------------------------------------
  //! The cell's rectangle in the viewport (a merged range's whole rectangle for its cells).
  QRect CellRect(int row, int col) const;
  //! The cell at a point of the viewport; nullopt over the headers or the margin.
  std::optional<xlsx::CellPos> CellAt(const QPoint& point) const;
  //! Rows shown frozen at the top and columns at the left.
  int FrozenRows() const { return frozen_rows_; }
  int FrozenColumns() const { return frozen_cols_; }
  int ColumnPixels(int col) const;
  int RowPixels(int row) const;
  //! The header sizes: the band margin and row header widths, the column header height.
  int HeaderLeft() const { return left_; }
  int HeaderTop() const { return top_; }

 signals:
  void SelectionChanged();
  void CurrentSheetChanged(int index);
  void EditingChanged(bool editing);
  //! The workbook changed (a command done, undone or redone).
  void ContentsChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool viewportEvent(QEvent* event) override;

 private:
  friend class SheetCommand;
  struct Hit;
  struct Merges;

  // Geometry of the sheet shown.
  void LoadSheet();
  void ReadSheetSettings();
  void RebuildRows();
  void RebuildColumns();
  //! Sets the size a header-edge drag gave its column (or row), and every selected one with it.
  void FinishResize(bool columns);
  void UpdateScrollBars();
  void UpdateHeaderSizes();
  void GrowTo(int row, int col);
  int ColX(int col) const;
  int RowY(int row) const;
  int ColAtX(int x) const;
  int RowAtY(int y) const;
  int VisibleLastRow() const;
  int VisibleLastCol() const;
  int FrozenWidth() const;
  int FrozenHeight() const;
  const xlsx::CellRange* MergeAt(int row, int col) const;
  xlsx::CellRange ExpandToMerges(xlsx::CellRange range) const;
  QRect RangeRect(const xlsx::CellRange& range, const QRect& pane) const;

  // Drawing.
  void PaintPane(QPainter& p, int r0, int r1, int c0, int c1, const QRect& clip);
  QColor RowTint(int row) const;
  void PaintCellText(QPainter& p, int row, int col, const QRect& rect, int c_first, int c_last);
  void PaintBorders(QPainter& p, int r0, int r1, int c0, int c1);
  void PaintSelection(QPainter& p, const QRect& clip);
  void PaintHeaders(QPainter& p);
  void PaintBandMargin(QPainter& p);

  // Input.
  Hit HitTest(const QPoint& point) const;
  void MoveActive(int drow, int dcol, bool extend);
  void SetActive(xlsx::CellPos cell, bool extend);
  void PlaceEditor();
  void AfterChange(bool geometry);

  // Commands.
  void Restyle(const QString& text, const std::function<int(int)>& change);
  xlsx::CellRange TargetRange() const;
  bool WriteTyped(int row, int col, const QString& text);

  std::unique_ptr<xlsx::Workbook> book_;
  int sheet_index_ = 0;
  std::vector<int> tab_sheets_;  // the workbook's index of each tab
  mutable FormatCache formats_;
  QUndoStack* undo_;
  QTabBar* tabs_;
  QLineEdit* editor_ = nullptr;
  bool read_only_ = false;

  int rows_ = 200, cols_ = 40;        // the extent shown
  std::vector<int> row_y_, col_x_;    // 1-based: top of row r, left of column c; one past the end
  int frozen_rows_ = 0, frozen_cols_ = 0;
  int scroll_top_row_ = 0, scroll_left_col_ = 0;  // where a stored view scrolls to
  bool show_grid_ = true;
  int default_col_px_ = 64;
  std::vector<std::pair<xlsx::CellRange, int>> col_settings_;  // columns of their own width (px)
  int left_ = 40, top_ = 20, margin_ = 0;

  xlsx::CellPos anchor_{1, 1}, active_{1, 1};
  SelectionKind kind_ = SelectionKind::Cells;
  enum class Drag { None, Cells, Rows, Columns, ColumnEdge, RowEdge } drag_ = Drag::None;
  int resize_index_ = 0, resize_start_ = 0, resize_origin_ = 0;
  std::vector<BandOverlay> bands_;
  std::optional<xlsx::CellPos> pending_visible_;
};

}  // namespace brelix::design
