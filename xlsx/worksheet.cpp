// A worksheet's cell store: rows of cells sorted by column, cell values and formulas, row heights
// and column widths, merges, and which formulas keep or get their results at the save.

#include "xlsx/worksheet.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "platform/variant.h"
#include "xlsx/formula.h"
#include "xlsx/formula_results.h"
#include "xlsx/shared_strings.h"
#include "xlsx/sheet_comments.h"
#include "xlsx/styles.h"
#include "xlsx/workbook.h"
#include "xlsx/worksheet_store.h"
#include "xlsx/xml.h"
#include "xlsx/xml_pull.h"

namespace brelix::xlsx {

using namespace sheet_store;

// The error words a cell can hold; an error cell's payload is an index into this same list, so its
// order must stay fixed.
std::span<const std::string_view> ErrorWords() { return kErrorWords; }

// Builds the relationships on first use, even from const callers; when the book has no rels part
// for this sheet the set starts empty, and SaveParts writes it only if something changed it.
Relationships& Worksheet::Rels() const {
  if (!rels_) {
    rels_ = std::make_unique<Relationships>();
    const std::string part = RelsPartOf(part_);
    if (book_->HasPart(part)) rels_->Parse(book_->PartText(part), book_->FileName(), part);
  }
  return *rels_;
}

// Looks the id up in the sheet's relationships and returns the target with its external flag; an
// unknown id yields an empty target and false.
std::pair<std::string, bool> Worksheet::LinkTarget(std::string_view id) const {
  if (const Relationship* rel = Rels().FindById(id)) return {rel->target, rel->external};
  return {};
}

// Loads the sheet first so root_attributes_ holds the root element's attributes, then picks a
// prefix not yet declared there and appends its namespace declaration once; the cached prefix is
// reused by every later call.
std::string Worksheet::RelationshipPrefix() {
  Load();
  if (relationship_prefix_.empty()) {
    relationship_prefix_ = FreeRelationshipPrefix(
        [this](const std::string& p) { return root_attributes_.find(" xmlns:" + p + "=\"") != std::string::npos; });
    root_attributes_ += " xmlns:" + relationship_prefix_ + "=\"" + kRelationshipsNamespace + "\"";
  }
  return relationship_prefix_;
}

// Writes comments, then the rels part, but only when Rels() was built and reports a change; a
// sheet whose relationships were never opened leaves its rels part as it was.
void Worksheet::SaveParts() {
  SaveComments();
  if (rels_ && rels_->Changed()) book_->PutPart(RelsPartOf(part_), rels_->Print());
}

void Worksheet::SetName(std::string_view name) { book_->RenameSheet(*this, name); }

// Every cell accessor passes through here: a chart sheet throws instead of loading, and any other
// sheet is loaded on demand.
void Worksheet::RequireCells() const {
  if (is_chart_) throw EXlsxError("Sheet \"" + name_ + "\" of \"" + book_->FileName() + "\" is a chart sheet and has no cells");
  Load();
}

// RequireCells runs first, so a chart sheet throws before changed_ is set.
void Worksheet::Change() {
  RequireCells();
  changed_ = true;
}

std::string Worksheet::Where(int row, int col) const { return "cell " + CellName(row, col) + " of sheet \"" + name_ + "\""; }

void Worksheet::CheckCellPos(int row, int col) const { CheckCell(row, col, "sheet \"" + name_ + "\""); }

// Rows stay sorted by r, so a binary search finds the row; a row with no record gives nullptr.
const Worksheet::Row* Worksheet::FindRow(int row) const {
  RequireCells();
  const auto it = std::lower_bound(rows_.begin(), rows_.end(), row, [](const Row& r, int n) { return r.r < n; });
  return it != rows_.end() && it->r == row ? &*it : nullptr;
}

// Returns the row record, creating it in sorted position when missing. With rows 1, 3 and 5,
// RowAt(6) appends, RowAt(5) hits the last-row shortcut and RowAt(4) inserts between 3 and 5,
// which shifts later rows and invalidates references to them.
Worksheet::Row& Worksheet::RowAt(int row) {
  // Rows are mostly written at the end: a new last row, or more cells of the last one.
  if (rows_.empty() || rows_.back().r < row) {
    rows_.emplace_back().r = row;
    return rows_.back();
  }
  if (rows_.back().r == row) return rows_.back();
  const auto it = std::lower_bound(rows_.begin(), rows_.end(), row, [](const Row& r, int n) { return r.r < n; });
  if (it != rows_.end() && it->r == row) return *it;
  const auto added = rows_.emplace(it);
  added->r = row;
  return *added;
}

// Two binary searches, first over rows and then over the row's cells sorted by col; a missing row
// or cell gives nullptr.
const Worksheet::Cell* Worksheet::FindCell(int row, int col) const {
  const Row* r = FindRow(row);
  if (!r) return nullptr;
  const auto it = std::lower_bound(r->cells.begin(), r->cells.end(), col, [](const Cell& c, int n) { return c.col < n; });
  return it != r->cells.end() && it->col == col ? &*it : nullptr;
}

Worksheet::Cell& Worksheet::CellAt(int row, int col) { return CellIn(RowAt(row), col); }

// Same scheme as RowAt within one row; col is narrowed to 16 bits, so callers check the position
// first, and an insertion invalidates references to later cells of the row.
Worksheet::Cell& Worksheet::CellIn(Row& r, int col) {
  if (r.cells.empty() || r.cells.back().col < col) {
    r.cells.emplace_back().col = static_cast<std::uint16_t>(col);
    return r.cells.back();
  }
  auto it = std::lower_bound(r.cells.begin(), r.cells.end(), col, [](const Cell& c, int n) { return c.col < n; });
  if (it != r.cells.end() && it->col == col) return *it;
  it = r.cells.emplace(it);
  it->col = static_cast<std::uint16_t>(col);
  return *it;
}

// cell.formula is a 1-based index into formulas_, with 0 meaning no formula; the slot is reset and
// its index kept in free_formulas_ for reuse.
void Worksheet::ReleaseFormula(Cell& cell) {
  if (!cell.formula) return;
  FormulaRec& rec = formulas_[cell.formula - 1];
  rec = FormulaRec{};
  free_formulas_.push_back(cell.formula - 1);
  cell.formula = 0;
}

// Reuses the most recently freed slot before growing, and only growth counts against kMaxFormulas.
// With slots 0 to 2 in use and slot 1 freed, the next call returns 2 and formulas_ stays at three
// entries; a reused slot gets only its text, the other fields having been reset on release.
std::uint32_t Worksheet::StoreFormula(std::string text) {
  if (!free_formulas_.empty()) {
    const std::uint32_t index = free_formulas_.back();
    free_formulas_.pop_back();
    formulas_[index].text = std::move(text);
    return index + 1;
  }
  if (formulas_.size() >= kMaxFormulas)
    throw EXlsxError("Sheet \"" + name_ + "\" holds more formulas than the engine can (" + std::to_string(kMaxFormulas) +
                     ")");
  formulas_.emplace_back().text = std::move(text);
  return static_cast<std::uint32_t>(formulas_.size());
}

// Drops cells with no value, no formula and no style; a cell holding only a style stays.
void Worksheet::EraseEmptyCells(Row& row) {
  row.cells.erase(std::remove_if(row.cells.begin(), row.cells.end(),
                                 [](const Cell& c) { return c.stored == kEmpty && !c.formula && !c.style; }),
                  row.cells.end());
}

// A position with no cell reads as an empty value.
CellValue Worksheet::Value(int row, int col) const {
  CheckCellPos(row, col);
  const Cell* cell = FindCell(row, col);
  return cell ? ValueOf(*cell) : CellValue{};
}

// The payload means something different for each stored kind: number bits, an index into the
// shared strings, an index into texts_, 0 or 1, or an index into kErrorWords. A formula cell gives
// its stored result, and kEmpty gives an empty value.
CellValue Worksheet::ValueOf(const Cell& cell) const {
  switch (cell.stored) {
    case kNumber: return CellValue::Number(NumberOf(cell.payload));
    case kShared: return CellValue::String(book_->Strings().Text(static_cast<std::uint32_t>(cell.payload)));
    case kLocal: return CellValue::String(texts_[cell.payload].text);
    case kBoolean: return CellValue::Boolean(cell.payload != 0);
    case kError: return CellValue::Error(std::string(kErrorWords[cell.payload]));
    default: return {};
  }
}

// Row-major order: for top 1, bottom 2, left 1 and right 3 the values come as A1, B1, C1, A2, B2,
// C2; each goes through Value, which checks and searches again.
std::vector<CellValue> Worksheet::Values(const CellRange& range) const {
  CheckRange(range, "sheet \"" + name_ + "\"");
  std::vector<CellValue> values;
  values.reserve(static_cast<std::size_t>(range.Rows()) * static_cast<std::size_t>(range.Columns()));
  for (int r = range.top; r <= range.bottom; ++r)
    for (int c = range.left; c <= range.right; ++c) values.push_back(Value(r, c));
  return values;
}

// Returns the text as stored, without the leading '=' that SetFormula strips; a cell without a
// formula gives an empty string.
std::string Worksheet::Formula(int row, int col) const {
  CheckCellPos(row, col);
  const Cell* cell = FindCell(row, col);
  return cell && cell->formula ? formulas_[cell->formula - 1].text : std::string();
}

bool Worksheet::HasFormula(int row, int col) const {
  CheckCellPos(row, col);
  const Cell* cell = FindCell(row, col);
  return cell && cell->formula;
}

// A cell's own style wins; a position with no cell takes the row style only when the row carries
// kCustomFormat, and otherwise 0.
int Worksheet::Style(int row, int col) const {
  CheckCellPos(row, col);
  if (const Cell* cell = FindCell(row, col)) return static_cast<int>(cell->style);
  if (const Row* r = FindRow(row); r && (r->flags & kCustomFormat)) return static_cast<int>(r->style);
  return 0;
}

// Strings always go to the workbook's shared strings, never to texts_. An unknown error word
// throws before any field is written, so the cell keeps its old value.
void Worksheet::SetCellValue(Cell& cell, const CellValue& value) {
  switch (value.type) {
    case CellType::Empty:
      cell.stored = kEmpty;
      cell.payload = 0;
      break;
    case CellType::Number:
      cell.stored = kNumber;
      cell.payload = PayloadOf(value.number);
      break;
    case CellType::String:
      cell.stored = kShared;
      cell.payload = book_->Strings().Add(value.text);
      break;
    case CellType::Boolean:
      cell.stored = kBoolean;
      cell.payload = value.boolean ? 1 : 0;
      break;
    case CellType::Error: {
      const auto code = ErrorCode(value.text);
      if (!code) throw EXlsxError("\"" + value.text + "\" is not an error value a cell can hold");
      cell.stored = kError;
      cell.payload = *code;
      break;
    }
  }
}

// The error word is checked before the cell is touched, so a bad word leaves cell and formula
// intact, although Change has already flagged the sheet. Emptying a position with no cell creates
// none; emptying an existing cell keeps its record and style. The cell is noted as changed for
// cached results.
void Worksheet::SetValue(int row, int col, const CellValue& value) {
  CheckCellPos(row, col);
  Change();
  if (value.type == CellType::Error && !ErrorCode(value.text))
    throw EXlsxError("\"" + value.text + "\" for " + Where(row, col) + " is not an error value a cell can hold");
  if (value.type == CellType::Empty && !FindCell(row, col)) return;
  Cell& cell = CellAt(row, col);
  ReleaseFormula(cell);
  SetCellValue(cell, value);
  NoteChanged({row, col, row, col});
}

// A leading '=' is optional, and an empty text or a lone "=" clears both formula and value. The
// old cached value is always cleared, and setting a formula asks the workbook for a full
// calculation.
void Worksheet::SetFormula(int row, int col, std::string_view formula) {
  CheckCellPos(row, col);
  Change();
  if (!formula.empty() && formula.front() == '=') formula.remove_prefix(1);
  if (formula.empty() && !FindCell(row, col)) return;
  Cell& cell = CellAt(row, col);
  ReleaseFormula(cell);
  NoteChanged({row, col, row, col});
  cell.stored = kEmpty;
  cell.payload = 0;
  if (formula.empty()) return;
  cell.formula = StoreFormula(std::string(formula));
  book_->RequestFullCalc();
}

// Style 0 on a position with no cell creates no cell; any other value is stored through CellStyle.
void Worksheet::SetStyle(int row, int col, int style) {
  CheckCellPos(row, col);
  Change();
  if (style == 0 && !FindCell(row, col)) return;
  CellAt(row, col).style = CellStyle(style);
}

// The range is checked as a whole, then each cell goes through the single-cell overload.
void Worksheet::SetStyle(const CellRange& range, int style) {
  CheckRange(range, "sheet \"" + name_ + "\"");
  for (int r = range.top; r <= range.bottom; ++r)
    for (int c = range.left; c <= range.right; ++c) SetStyle(r, c, style);
}

// Cells fill rows of `columns` entries and the last row may be short. Seven cells with columns 3
// give rows = 3, columns col to col+2, and a third row with one cell; two cells with columns 5
// give one row only two columns wide.
void Worksheet::WriteCells(int row, int col, int columns, std::span<const CellData> cells) {
  if (cells.empty()) return;
  if (columns < 1) throw EXlsxError("A block written to sheet \"" + name_ + "\" needs at least one column");
  const int rows = static_cast<int>((cells.size() + static_cast<std::size_t>(columns) - 1) / static_cast<std::size_t>(columns));
  // The whole block is checked before Change, so a block out of bounds changes nothing.
  CheckRange({row, col, row + rows - 1, col + std::min<int>(columns, static_cast<int>(cells.size())) - 1},
             "sheet \"" + name_ + "\"");
  Change();
  NoteChanged({row, col, row + rows - 1, col + std::min<int>(columns, static_cast<int>(cells.size())) - 1});
  SharedStrings& strings = book_->Strings();
  bool formulas = false;
  for (int i = 0; i < rows; ++i) {
    Row& r = RowAt(row + i);
    const std::size_t first = static_cast<std::size_t>(i) * static_cast<std::size_t>(columns);
    const std::size_t last = std::min(cells.size(), first + static_cast<std::size_t>(columns));
    for (std::size_t k = first; k < last; ++k) {
      const CellData& data = cells[k];
      const int c = col + static_cast<int>(k - first);
      // A negative data.style leaves the cell's existing style untouched.
      const std::uint32_t style = data.style >= 0 ? CellStyle(data.style) : 0;
      Cell* cell;
      // Past the row's last cell a new cell can be appended directly; empty data with no style
      // (style of 0 or less) is skipped so that no empty cell is created.
      if (r.cells.empty() || r.cells.back().col < c) {
        if (data.kind == CellData::Kind::Empty && data.style <= 0) continue;
        cell = &r.cells.emplace_back();
        cell->col = static_cast<std::uint16_t>(c);
      } else {
        // An existing or inserted cell first gives up its old formula slot.
        cell = &CellIn(r, c);
        ReleaseFormula(*cell);
      }
      if (data.style >= 0) cell->style = style;
      // The value is reset before the switch so that Empty data clears the old value.
      cell->payload = 0;
      cell->stored = kEmpty;
      switch (data.kind) {
        case CellData::Kind::Empty: break;
        case CellData::Kind::Number:
          cell->stored = kNumber;
          cell->payload = PayloadOf(data.number);
          break;
        case CellData::Kind::String:
          cell->stored = kShared;
          cell->payload = strings.Add(data.text);
          break;
        case CellData::Kind::Boolean:
          cell->stored = kBoolean;
          cell->payload = data.boolean ? 1 : 0;
          break;
        // An unknown error word throws mid-block; cells earlier in the block stay written.
        case CellData::Kind::Error: {
          const auto code = ErrorCode(data.text);
          if (!code)
            throw EXlsxError("\"" + std::string(data.text) + "\" for " + Where(row + i, c) +
                             " is not an error value a cell can hold");
          cell->stored = kError;
          cell->payload = *code;
          break;
        }
        case CellData::Kind::Formula: {
          std::string_view text = data.text;
          if (!text.empty() && text.front() == '=') text.remove_prefix(1);
          // A formula that is empty after stripping '=' leaves the cell empty with no formula.
          if (text.empty()) break;
          cell->formula = StoreFormula(std::string(text));
          formulas = true;
          break;
        }
      }
    }
  }
  // One full-calculation request covers the whole block.
  if (formulas) book_->RequestFullCalc();
}

double Worksheet::DefaultRowHeight() const {
  RequireCells();
  return default_row_height_;
}

// Only a row carrying kHasHeight has its own height; any other row reports the sheet default.
double Worksheet::RowHeight(int row) const {
  CheckCellPos(row, 1);
  const Row* r = FindRow(row);
  return r && (r->flags & kHasHeight) ? r->height : default_row_height_;
}

// A height counts as custom only when both kHasHeight and kCustomHeight are set.
bool Worksheet::HasCustomHeight(int row) const {
  CheckCellPos(row, 1);
  const Row* r = FindRow(row);
  return r && (r->flags & kHasHeight) && (r->flags & kCustomHeight);
}

bool Worksheet::RowHidden(int row) const {
  CheckCellPos(row, 1);
  const Row* r = FindRow(row);
  return r && (r->flags & kHidden);
}

// Written as a negated range test so that NaN is rejected as well; every row in the span gets a
// record with its height marked custom.
void Worksheet::SetRowHeight(int first_row, int last_row, double points) {
  CheckRange({first_row, 1, last_row, 1}, "sheet \"" + name_ + "\"");
  if (!(points >= 0 && points <= 409.5))
    throw EXlsxError("Row height " + platform::FormatFloat(points) + " for sheet \"" + name_ +
                     "\" is outside 0 to 409.5 points");
  Change();
  for (int row = first_row; row <= last_row; ++row) {
    Row& r = RowAt(row);
    r.height = points;
    r.flags |= kHasHeight | kCustomHeight;
  }
}

// Clears both height flags, so RowHeight returns the default again; the old height value stays in
// the record unused. Only rows that exist and have a height are touched, and Change runs only when
// one does.
void Worksheet::AutoFitRows(int first_row, int last_row) {
  CheckRange({first_row, 1, last_row, 1}, "sheet \"" + name_ + "\"");
  RequireCells();
  auto it = std::lower_bound(rows_.begin(), rows_.end(), first_row, [](const Row& r, int n) { return r.r < n; });
  for (; it != rows_.end() && it->r <= last_row; ++it) {
    if (!(it->flags & kHasHeight)) continue;
    Change();
    it->flags = static_cast<std::uint8_t>(it->flags & ~(kHasHeight | kCustomHeight));
  }
}

// All source heights are read before any is written, so copying between overlapping spans of one
// sheet reads each source row before it is overwritten. A source row without a height clears the
// destination flags only where that row already exists; no empty row is created for it.
void Worksheet::CopyRowHeights(int first_row, int count, Worksheet& destination, int dest_row) const {
  if (count <= 0) return;
  CheckRange({first_row, 1, first_row + count - 1, 1}, "sheet \"" + name_ + "\"");
  CheckRange({dest_row, 1, dest_row + count - 1, 1}, "sheet \"" + destination.name_ + "\"");
  RequireCells();
  destination.Change();
  std::vector<std::pair<double, std::uint8_t>> heights;
  for (int i = 0; i < count; ++i) {
    const Row* r = FindRow(first_row + i);
    heights.emplace_back(r ? r->height : 0, r ? static_cast<std::uint8_t>(r->flags & (kHasHeight | kCustomHeight)) : 0);
  }
  for (int i = 0; i < count; ++i) {
    const auto [height, flags] = heights[static_cast<std::size_t>(i)];
    if (!flags && !destination.FindRow(dest_row + i)) continue;
    Row& r = destination.RowAt(dest_row + i);
    r.height = height;
    r.flags = static_cast<std::uint8_t>((r.flags & ~(kHasHeight | kCustomHeight)) | flags);
  }
}

// Widths come from the <cols> XML kept in extras_: the first <col> whose min to max span holds col
// and that has a width. For <col min="2" max="4" width="12"/>, columns 2 to 4 answer 12 and column
// 5 answers nullopt.
std::optional<double> Worksheet::ColumnWidth(int col) const {
  CheckCellPos(1, col);
  RequireCells();
  for (pugi::xml_node cols : extras_.document_element().children()) {
    if (LocalName(cols.name()) != "cols") continue;
    for (pugi::xml_node c : cols.children())
      if (col >= c.attribute("min").as_int() && col <= c.attribute("max").as_int() && c.attribute("width"))
        return c.attribute("width").as_double();
  }
  return std::nullopt;
}

// Rows are sorted, so the first row with cells sets the top and each later one moves the bottom;
// rows holding only a height add nothing, while style-only cells count.
std::optional<CellRange> Worksheet::UsedRange() const {
  RequireCells();
  std::optional<CellRange> used;
  for (const Row& r : rows_) {
    if (r.cells.empty()) continue;
    const int left = r.cells.front().col, right = r.cells.back().col;
    if (!used) {
      used = CellRange{r.r, left, r.r, right};
    } else {
      used->bottom = r.r;
      used->left = std::min(used->left, left);
      used->right = std::max(used->right, right);
    }
  }
  // A cell that holds only a comment is used too: a paste must not land on it unseen.
  if (MayHaveComments()) {
    for (const auto& [cell, comment] : Comments().comment_at) {
      const auto [row, col] = cell;
      if (!used) {
        used = CellRange{row, col, row, col};
        continue;
      }
      used->top = std::min(used->top, row);
      used->bottom = std::max(used->bottom, row);
      used->left = std::min(used->left, col);
      used->right = std::max(used->right, col);
    }
  }
  return used;
}

const std::vector<CellRange>& Worksheet::MergedRanges() const {
  RequireCells();
  return merges_;
}

// A single-cell range is not recorded, although the sheet is still marked changed. The overlap
// scan runs only when the range starts at or above the lowest merged row: with merges reaching row
// 10, merging rows 11 to 12 skips it.
void Worksheet::Merge(const CellRange& range) {
  CheckRange(range, "sheet \"" + name_ + "\"");
  Change();
  if (range.Rows() == 1 && range.Columns() == 1) return;
  if (range.top <= MergesBottom())
    for (const CellRange& m : merges_)
      if (m.Intersects(range))
        throw EXlsxError("Cannot merge " + RangeName(range) + " in sheet \"" + name_ + "\": it overlaps the merged range " +
                         RangeName(m));
  merges_.push_back(range);
}

// Folds into the running maximum only the merges appended since the last call, with
// merges_scanned_ counting those already seen; this relies on merges_ only growing, and Unmerge
// resets both counters after it erases.
int Worksheet::MergesBottom() const {
  for (; merges_scanned_ < merges_.size(); ++merges_scanned_)
    merges_bottom_ = std::max(merges_bottom_, merges_[merges_scanned_].bottom);
  return merges_bottom_;
}

// Removes every merged range that intersects the given range, not only an exact match.
void Worksheet::Unmerge(const CellRange& range) {
  CheckRange(range, "sheet \"" + name_ + "\"");
  Change();
  // Rows written below every merged range, as a report grows, need no search.
  if (range.top > MergesBottom()) return;
  merges_scanned_ = 0;
  merges_bottom_ = 0;
  merges_.erase(std::remove_if(merges_.begin(), merges_.end(), [&range](const CellRange& m) { return m.Intersects(range); }),
                merges_.end());
}

// ---------------------------------------------------------------------------------------------
// Cached results: a formula read from the file keeps its result while neither its text nor the
// cells it reads change.

constexpr std::size_t kMaxChangedAreas = 64;

// Changed cells are tracked as a short list of areas. A range inside the last area adds nothing,
// and the same columns touching or overlapping vertically extend it: last A1:C1 plus A2:C2 becomes
// A1:C2. Past 64 areas the list collapses into one bounding box, which can report more as changed
// but never less.
void Worksheet::NoteChanged(const CellRange& range) {
  if (!changed_areas_.empty()) {
    CellRange& last = changed_areas_.back();
    if (last.Contains(range)) return;
    // Rows written one below the other over the same columns make one area.
    if (last.left == range.left && last.right == range.right && range.top <= last.bottom + 1 &&
        range.bottom >= last.top - 1) {
      last.top = std::min(last.top, range.top);
      last.bottom = std::max(last.bottom, range.bottom);
      return;
    }
  }
  changed_areas_.push_back(range);
  if (changed_areas_.size() <= kMaxChangedAreas) return;
  CellRange box = changed_areas_.front();
  for (const CellRange& a : changed_areas_)
    box = {std::min(box.top, a.top), std::min(box.left, a.left), std::max(box.bottom, a.bottom),
           std::max(box.right, a.right)};
  changed_areas_.assign(1, box);
}

bool Worksheet::CellsChangedIn(const CellRange& range) const {
  return std::any_of(changed_areas_.begin(), changed_areas_.end(), [&range](const CellRange& a) { return a.Intersects(range); });
}

// Clears only the value; formula and style stay.
void Worksheet::DropResult(Cell& cell) {
  cell.stored = kEmpty;
  cell.payload = 0;
}

// Formulas with no result read from the file and none computed are skipped; of the rest, data
// tables always lose their result and others only when holds rejects their text. Returns whether
// any result was dropped; a sheet not loaded is skipped.
bool Worksheet::DropStaleResults(const std::function<bool(std::string_view formula)>& holds) {
  if (is_chart_ || !loaded_) return false;
  bool dropped = false;
  for (Row& r : rows_)
    for (Cell& c : r.cells) {
      if (!c.formula) continue;
      FormulaRec& f = formulas_[c.formula - 1];
      if (!(f.from_file || f.computed == kComputed) || (f.kind != kDataTable && holds(f.text))) continue;
      // The formula's value may differ now, also where it had no cached result: the cells it
      // fills count as changed for the formulas that read them.
      f.from_file = false;
      f.computed = kNotComputed;
      const int col = static_cast<int>(c.col);
      CellRange area{r.r, col, r.r, col};
      // A formula that is not normal fills the area named by its ref, when that parses; otherwise
      // only its own cell.
      if (f.kind != kNormal)
        if (const auto ref = ParseRange(f.ref)) area = *ref;
      for (auto it = std::lower_bound(rows_.begin(), rows_.end(), area.top, [](const Row& x, int n) { return x.r < n; });
           it != rows_.end() && it->r <= area.bottom; ++it)
        for (Cell& filled : it->cells)
          if (filled.col >= area.left && filled.col <= area.right && (&filled == &c || !filled.formula)) DropResult(filled);
      NoteChanged(area);
      changed_ = true;
      dropped = true;
    }
  return dropped;
}

// Visits each stored cell in the range in row, then column, order, style-only cells included;
// positions without a cell are never visited.
void Worksheet::VisitCells(const CellRange& range, const std::function<void(int row, int col)>& visit) const {
  RequireCells();
  for (auto it = std::lower_bound(rows_.begin(), rows_.end(), range.top, [](const Row& r, int n) { return r.r < n; });
       it != rows_.end() && it->r <= range.bottom; ++it) {
    const int row = it->r;
    for (auto c = std::lower_bound(it->cells.begin(), it->cells.end(), range.left,
                                   [](const Cell& cell, int n) { return cell.col < n; });
         c != it->cells.end() && c->col <= range.right; ++c)
      visit(row, c->col);
  }
}

void Worksheet::VisitResults(const CellRange& range,
                             const std::function<void(int row, int col, const std::optional<CellValue>& known)>& visit) const {
  RequireCells();
  for (auto it = std::lower_bound(rows_.begin(), rows_.end(), range.top, [](const Row& r, int n) { return r.r < n; });
       it != rows_.end() && it->r <= range.bottom; ++it) {
    const int row = it->r;
    // By index: a computed result stored while visiting changes a cell, never the row's cells.
    const std::vector<Cell>& cells = it->cells;
    auto at = std::lower_bound(cells.begin(), cells.end(), range.left, [](const Cell& cell, int n) { return cell.col < n; });
    for (auto i = static_cast<std::size_t>(at - cells.begin()); i < cells.size() && cells[i].col <= range.right; ++i)
      visit(row, cells[i].col, KnownResultOf(cells[i]));
  }
}

// Unlike Value, the position is not checked, and a position with no cell is a known empty value,
// not nullopt.
std::optional<CellValue> Worksheet::KnownResult(int row, int col) const {
  const Cell* cell = FindCell(row, col);
  return cell ? KnownResultOf(*cell) : CellValue{};
}

// A plain cell's value is always known. A formula's result is known when it was computed, or when
// it came from the file with a stored value; a formula not yet computed, not computable, or read
// without a cached value gives nullopt.
std::optional<CellValue> Worksheet::KnownResultOf(const Cell& cell) const {
  if (!cell.formula) return ValueOf(cell);
  const FormulaRec& f = formulas_[cell.formula - 1];
  if (f.computed == kComputed || (f.from_file && cell.stored != kEmpty)) return ValueOf(cell);
  return std::nullopt;
}

const std::string* Worksheet::PendingFormula(int row, int col) const {
  const Cell* cell = FindCell(row, col);
  return cell ? PendingFormulaOf(*cell) : nullptr;
}

// Only normal formulas not yet attempted and without a cached file result are pending; one marked
// kNotComputable is not offered again. The returned pointer is into formulas_, so growing it
// invalidates the pointer.
const std::string* Worksheet::PendingFormulaOf(const Cell& cell) const {
  if (!cell.formula) return nullptr;
  const FormulaRec& f = formulas_[cell.formula - 1];
  if (f.kind != kNormal || f.computed != kNotComputed || (f.from_file && cell.stored != kEmpty)) return nullptr;
  return &f.text;
}

// FindCell first, so an absent cell or a cell without a formula creates nothing; CellAt then
// returns that same cell for writing. A nullopt result marks the formula kNotComputable and leaves
// the value. Neither Change nor NoteChanged is called.
void Worksheet::SetComputedResult(int row, int col, const std::optional<CellValue>& result) {
  const Cell* found = FindCell(row, col);
  if (!found || !found->formula) return;
  Cell& cell = CellAt(row, col);
  formulas_[cell.formula - 1].computed = result ? kComputed : kNotComputable;
  if (result) SetCellValue(cell, *result);
}

// Hands each pending formula cell to results.Compute in row and column order.
void Worksheet::ComputeMissingResults(FormulaResults& results) {
  if (is_chart_ || !loaded_) return;
  for (const Row& r : rows_)
    for (const Cell& c : r.cells)
      if (PendingFormulaOf(c)) results.Compute(*this, r.r, c.col);
}

// Copies results from another sheet into formula cells whose result is unknown, when the other
// sheet has a formula at the same position and a non-empty value there; each copy marks the
// formula computed and the sheet changed.
void Worksheet::TakeResults(const Worksheet& calculated) {
  if (is_chart_ || !calculated.HasCells()) return;
  Load();
  for (Row& r : rows_)
    for (Cell& c : r.cells) {
      if (!c.formula || KnownResultOf(c) || !calculated.HasFormula(r.r, c.col)) continue;
      const CellValue result = calculated.Value(r.r, c.col);
      if (result.type == CellType::Empty) continue;
      Change();
      SetCellValue(c, result);
      formulas_[c.formula - 1].computed = kComputed;
    }
}

// rename returns new text, or nullopt to keep the old one; empty slots, freed or never filled, are
// skipped. No results are dropped and no area is noted changed.
void Worksheet::RewriteFormulas(const std::function<std::optional<std::string>(std::string_view)>& rename) {
  if (is_chart_) return;
  Load();
  for (FormulaRec& f : formulas_) {
    if (f.text.empty()) continue;
    if (auto text = rename(f.text)) {
      f.text = std::move(*text);
      changed_ = true;
    }
  }
}

// Prints every top-level element of extras_ whose local name matches, in document order.
std::vector<std::string> Worksheet::ElementsXml(std::string_view local_name) const {
  RequireCells();
  std::vector<std::string> out;
  for (pugi::xml_node node : extras_.document_element().children())
    if (LocalName(node.name()) == local_name) out.push_back(PrintNode(node));
  return out;
}

}  // namespace brelix::xlsx
