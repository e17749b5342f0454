// Emptying, clearing and copying ranges of cells, with what a paste carries along: formats,
// formulas moved with their references, merges, conditional formats, validations, comments and
// hyperlinks.

#include "xlsx/worksheet.h"

#include <algorithm>
#include <unordered_map>

#include "platform/errors.h"
#include "xlsx/formula.h"
#include "xlsx/shared_strings.h"
#include "xlsx/sheet_comments.h"
#include "xlsx/sheet_elements.h"
#include "xlsx/styles.h"
#include "xlsx/workbook.h"
#include "xlsx/worksheet_store.h"

namespace brelix::xlsx {

using namespace sheet_store;

// Walks only the rows from range.top to range.bottom, found by binary search on the row numbers
// rows_ is sorted by, and within them only the cells whose columns fall in the range. Rows stay in
// place even when all their cells go; only the cells are compacted, by EraseEmptyCells.
void Worksheet::EmptyCells(const CellRange& range, bool keep_style) {
  CheckRange(range, "sheet \"" + name_ + "\"");
  Change();
  NoteChanged(range);
  for (auto it = std::lower_bound(rows_.begin(), rows_.end(), range.top, [](const Row& r, int n) { return r.r < n; });
       it != rows_.end() && it->r <= range.bottom; ++it) {
    Row& r = *it;
    for (Cell& c : r.cells)
      if (c.col >= range.left && c.col <= range.right) {
        // ReleaseFormula runs while the cell still names its formula record, before either branch
        // resets the cell's contents.
        ReleaseFormula(c);
        if (keep_style) {
          c.stored = kEmpty;
          c.payload = 0;
        } else {
          // Cell{} resets every field, the column included, so the column is saved and put back
          // and the cell keeps its place in the sorted vector.
          const std::uint32_t col = c.col;
          c = Cell{};
          c.col = col;
        }
      }
    EraseEmptyCells(r);
  }
}

void Worksheet::ClearContents(const CellRange& range) { EmptyCells(range, true); }

// Order: cells and formats are emptied, then the merges touching the range go, then the range is
// trimmed out of the kept elements' areas (element_index_ updated along), and last the comments
// are removed.
void Worksheet::Clear(const CellRange& range) {
  EmptyCells(range, false);
  Unmerge(range);
  sheet_elements::Trim(extras_.document_element(), range, &element_index_);
  RemoveComments(range);
}

void Worksheet::Copy(const CellRange& source, Worksheet& destination, int row, int col) const {
  CheckRange(source, "sheet \"" + name_ + "\"");
  // The target has the source's size with its top-left at (row, col): source B2:C3 copied to (10,
  // 5) gives rows 10 to 11 and columns 5 to 6, so the shifts are 8 rows and 3 columns.
  const CellRange target{row, col, row + source.Rows() - 1, col + source.Columns() - 1};
  CheckRange(target, "sheet \"" + destination.name_ + "\"");
  RequireCells();
  // The whole target rectangle counts as written for CellsChangedIn, even the cells the copy
  // leaves empty.
  destination.Change();
  destination.NoteChanged(target);
  const bool same_book = book_ == destination.book_;
  const int row_shift = row - source.top, col_shift = col - source.left;

  // A snapshot first: source and destination may overlap. An item's cell holds in formula the
  // index into copied_formulas + 1 and, for a sheet's own text, in payload the index into
  // copied_texts; within a sheet, copies share the text entries (which never change) instead.
  const bool same_sheet = this == &destination;
  struct Item {
    int row, col;
    Cell cell;
  };
  std::vector<Item> items;
  std::vector<FormulaRec> copied_formulas;
  std::vector<LocalText> copied_texts;
  // Appends a copy of the record with its text shifted by the copy's offsets and returns its
  // 1-based index, the convention of a cell's formula field where 0 means none; a formula that
  // cannot be shifted throws, naming the source cell.
  const auto copy_formula = [&](const FormulaRec& f, int from_row, int from_col) {
    FormulaRec& copy = copied_formulas.emplace_back(f);
    try {
      copy.text = ShiftFormula(f.text, row_shift, col_shift);
    } catch (const platform::Exception& e) {
      throw EXlsxError("The formula of " + Where(from_row, from_col) + " cannot be copied: " + e.Message());
    }
    return static_cast<std::uint32_t>(copied_formulas.size());
  };
  for (auto it = std::lower_bound(rows_.begin(), rows_.end(), source.top, [](const Row& r, int n) { return r.r < n; });
       it != rows_.end() && it->r <= source.bottom; ++it) {
    const Row& r = *it;
    for (const Cell& c : r.cells) {
      if (c.col < source.left || c.col > source.right) continue;
      Item& item = items.emplace_back(Item{r.r + row_shift, c.col + col_shift, c});
      if (c.formula) {
        item.cell.formula = copy_formula(formulas_[c.formula - 1], r.r, c.col);
        FormulaRec& copy = copied_formulas.back();
        // An array or data table range moves with its cell: a ref of A1:B2 shifted by 8 rows and 3
        // columns becomes D9:E10.
        if (!copy.ref.empty())
          if (const auto ref = ParseRange(copy.ref))
            copy.ref = RangeName({ref->top + row_shift, ref->left + col_shift, ref->bottom + row_shift,
                                  ref->right + col_shift});
      }
      if (c.stored == kLocal && !same_sheet) {
        item.cell.payload = copied_texts.size();
        copied_texts.push_back(texts_[c.payload]);
      }
    }
  }
  // Every row from the first up to source.bottom is scanned, since an array reaching into the
  // source may start above it; arrays wholly inside the source were copied with their cells. An
  // array A1:A5 cut by source A3:C4 gives part A3:A4, copied as an array at A3's shifted cell.
  if (has_arrays_) {
    // An array formula the source cuts: the copy holds the part inside the source, as an array
    // formula of its own at the part's first cell (the same formula, moved as the copy moves).
    for (auto it = rows_.begin(); it != rows_.end() && it->r <= source.bottom; ++it) {
      for (const Cell& c : it->cells) {
        if (!c.formula || formulas_[c.formula - 1].kind != kArray) continue;
        const FormulaRec& array = formulas_[c.formula - 1];
        const auto ref = ParseRange(array.ref);
        if (!ref || !ref->Intersects(source) || source.Contains(*ref)) continue;
        const CellRange part{std::max(ref->top, source.top), std::max(ref->left, source.left),
                             std::min(ref->bottom, source.bottom), std::min(ref->right, source.right)};
        const int first_row = part.top + row_shift, first_col = part.left + col_shift;
        auto at = std::find_if(items.begin(), items.end(),
                               [&](const Item& i) { return i.row == first_row && i.col == first_col; });
        // The part's first cell may hold nothing in the snapshot; an empty item is appended so the
        // array formula has a cell to sit on.
        if (at == items.end()) at = items.insert(items.end(), Item{first_row, first_col, Cell{}});
        // The array's own cell is passed only for the error message; the ref is then replaced by
        // the shifted part.
        at->cell.formula = copy_formula(array, it->r, c.col);
        copied_formulas.back().ref = RangeName({first_row, first_col, part.bottom + row_shift, part.right + col_shift});
      }
    }
  }
  // Only merged ranges lying wholly inside the source go along; they are appended after the
  // destination is cleared.
  std::vector<CellRange> merges;
  for (const CellRange& m : merges_)
    if (source.Contains(m)) merges.push_back({m.top + row_shift, m.left + col_shift, m.bottom + row_shift, m.right + col_shift});

  // Conditional formats, validations and hyperlinks of the source cells go along.
  sheet_elements::CopyMaps maps;
  if (!same_book)
    maps.dxf = [&destination, this](int dxf) { return destination.book_->Styles().ImportDxf(book_->Styles(), dxf); };
  maps.source_link = [this](std::string_view id) { return LinkTarget(id); };
  maps.destination_link = [&destination](std::string_view id) { return destination.LinkTarget(id); };
  maps.add_link = [&destination](const std::string& link, bool external) {
    return destination.Rels().Add(rel_type::kHyperlink, link, external);
  };
  // Everything the copy carries is gathered before destination.Clear runs: in one sheet the target
  // may overlap the source, and the clearing would erase it.
  sheet_elements::Clipboard clipboard;
  clipboard.Collect(extras_.document_element(), source, row_shift, col_shift, maps);
  CommentClip comments;
  CollectComments(source, comments);

  destination.Clear(target);
  if (!clipboard.Empty()) {
    // The prefix is asked for only when something is pasted, as RelationshipPrefix may declare a
    // new one on the destination's root.
    maps.relationship_prefix = destination.RelationshipPrefix();
    clipboard.Paste(destination.extras_.document_element(), maps, destination.element_index_);
  }
  destination.PasteComments(comments, row_shift, col_shift);
  // Maps each source format to its import in the destination's workbook, so each distinct format
  // is imported once per copy.
  std::unordered_map<std::uint32_t, std::uint32_t> styles;
  bool formulas = false;
  Row* row_at = nullptr;
  for (Item& item : items) {
    // The row is looked up again only when the item's row changes; items come row by row, with
    // array parts possibly appended at the end.
    if (!row_at || row_at->r != item.row) row_at = &destination.RowAt(item.row);
    Cell& cell = CellIn(*row_at, item.col);
    cell.stored = item.cell.stored;
    cell.payload = item.cell.payload;
    cell.style = item.cell.style;
    if (!same_book) {
      if (cell.style) {
        auto it = styles.find(cell.style);
        if (it == styles.end())
          it = styles.emplace(static_cast<std::uint32_t>(cell.style), CellStyle(destination.book_->Styles().Import(book_->Styles(), static_cast<int>(cell.style))))
                   .first;
        cell.style = it->second;
      }
      // A shared string index is not valid in another workbook's table: its text, with its rich
      // form when it has one, is added to the destination's table and the new index stored.
      if (cell.stored == kShared) {
        const auto index = static_cast<std::uint32_t>(item.cell.payload);
        const std::string_view rich = book_->Strings().RichXml(index);
        cell.payload = rich.empty() ? destination.book_->Strings().Add(book_->Strings().Text(index))
                                    : destination.book_->Strings().AddRich(book_->Strings().Text(index), std::string(rich));
      }
    }
    if (cell.stored == kLocal && !same_sheet) {
      cell.payload = destination.texts_.size();
      destination.texts_.push_back(std::move(copied_texts[item.cell.payload]));
    }
    if (item.cell.formula) {
      FormulaRec& copied = copied_formulas[item.cell.formula - 1];
      // The copied formula computes something else: no cached result.
      if (cell.stored != kEmpty && copied.kind == kNormal) {
        cell.stored = kEmpty;
        cell.payload = 0;
      }
      cell.formula = destination.StoreFormula(std::move(copied.text));
      FormulaRec& rec = destination.formulas_[cell.formula - 1];
      rec.ref = std::move(copied.ref);
      rec.attributes = std::move(copied.attributes);
      rec.cell_metadata = std::move(copied.cell_metadata);
      rec.kind = copied.kind;
      destination.has_arrays_ = destination.has_arrays_ || rec.kind == kArray;
      formulas = true;
    }
  }
  for (const CellRange& m : merges) destination.merges_.push_back(m);
  if (formulas) destination.book_->RequestFullCalc();
}

}  // namespace brelix::xlsx
