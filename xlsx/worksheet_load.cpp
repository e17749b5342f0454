// Reading a sheet part into the cell store: its rows and cells in one pass over the XML, the
// elements around them kept for the save.

#include "xlsx/worksheet.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <unordered_map>

#include "platform/errors.h"
#include "xlsx/formula.h"
#include "xlsx/iso_date.h"
#include "xlsx/shared_strings.h"
#include "xlsx/sheet_comments.h"
#include "xlsx/styles.h"
#include "xlsx/workbook.h"
#include "xlsx/worksheet_store.h"
#include "xlsx/xml.h"
#include "xlsx/xml_pull.h"

namespace brelix::xlsx {

using namespace sheet_store;

// Fills the const sheet's mutable load state. Shared formula masters, keyed by si, live in the
// loader across all rows read through it, so a shared formula resolves only against a master read
// before it; fragment_buffer_ is reused for rich inline strings.
class Worksheet::Loader {
 public:
  // Joins a later element of the same row into row: its cells join (a later cell of the same
  // column wins), its settings are added to row's.
  static void MergeRow(Row& row, Row&& later) {
    // Both cell vectors must be sorted by column; they are merged in one pass: cells at columns 1
    // and 3 joined by later cells at 3 and 4 give 1, 3 (the later one), 4. A height is taken only
    // when the later element has one, a style only when nonzero; flags are ORed and the higher
    // outline level kept.
    if (later.flags & kHasHeight) row.height = later.height;
    if (later.style) row.style = later.style;
    row.flags |= later.flags;
    row.outline = std::max(row.outline, later.outline);
    std::vector<Cell> cells;
    cells.reserve(row.cells.size() + later.cells.size());
    auto a = row.cells.begin(), b = later.cells.begin();
    while (a != row.cells.end() || b != later.cells.end()) {
      if (b == later.cells.end() || (a != row.cells.end() && a->col < b->col)) {
        cells.push_back(*a++);
      } else {
        if (a != row.cells.end() && a->col == b->col) ++a;
        cells.push_back(*b++);
      }
    }
    row.cells = std::move(cells);
  }

  Loader(const Worksheet& sheet) : sheet_(sheet) {}

  void Load(const pugi::xml_node& root) {
    // Keeps the root's name, the prefix bound to the relationships namespace, and every root
    // attribute re-escaped into one string.
    sheet_.root_name_ = root.name();
    sheet_.relationship_prefix_ = DeclaredRelationshipPrefix(root);
    for (pugi::xml_attribute a = root.first_attribute(); a; a = a.next_attribute()) {
      sheet_.root_attributes_ += ' ';
      sheet_.root_attributes_ += a.name();
      sheet_.root_attributes_ += "=\"";
      AppendEscapedAttribute(sheet_.root_attributes_, a.value());
      sheet_.root_attributes_ += '"';
    }
    pugi::xml_node extras = sheet_.extras_.append_child("extras");
    for (pugi::xml_node child = root.first_child(); child; child = child.next_sibling()) {
      if (child.type() != pugi::node_element) continue;
      const std::string_view name = LocalName(child.name());
      if (name == "sheetData") {
        // Read before (see Worksheet::Load); a part the locating missed has its rows here.
        if (child.first_child()) ReadRows(PrintChildren(child));
      } else if (name == "mergeCells") {
        for (pugi::xml_node m : child.children()) {
          if (LocalName(m.name()) != "mergeCell") continue;
          const auto range = ParseRange(m.attribute("ref").value());
          if (!range) Fail("merged range \"" + std::string(m.attribute("ref").value()) + "\" is not a range");
          // A range of a single cell is dropped; only ranges of two or more cells become merges.
          if (range->Rows() > 1 || range->Columns() > 1) sheet_.merges_.push_back(*range);
        }
      } else if (name != "dimension") {
        extras.append_copy(child);
        // sheetFormatPr is kept and also read for the default row height; an unreadable value
        // gives 15.
        if (name == "sheetFormatPr")
          if (pugi::xml_attribute h = child.attribute("defaultRowHeight")) sheet_.default_row_height_ = h.as_double(15);
      }
    }
  }

 private:
  [[noreturn]] void Fail(const std::string& what) const {
    throw EXlsxError("Part " + sheet_.part_ + " of \"" + sheet_.Book().FileName() + "\" (sheet \"" + sheet_.name_ +
                     "\"): " + what);
  }

  // A format the stylesheet has; others (a workbook missing its styles) read as the default.
  bool KnownStyle(int style) const { return style > 0 && style < sheet_.Book().Styles().XfCount(); }

  using Tag = XmlPullReader::Tag;
  using TagKind = XmlPullReader::TagKind;

  // Succeeds only when the whole text is an integer: "12" passes, while "12x", " 12" and "" fail.
  // On "12x" value already holds 12 when false comes back.
  static bool ParseInt(std::string_view text, int& value) {
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
  }

 public:
  // The rows of the cell data, read from the text of <sheetData>'s content without a tree.
  void ReadRows(std::string_view content, std::size_t offset = 0) {
    // Reads every <row> of the content, skipping other elements, and appends the rows to rows_;
    // offset, where the content starts within the whole part, is handed to the reader. Rows out of
    // order or repeated are sorted and joined only after all are read.
    XmlPullReader in(content, "part " + sheet_.part_ + " of file \"" + sheet_.Book().FileName() + "\"", offset);
    int last_row = 0;
    bool sorted = true;
    for (Tag t = in.Next(); t.kind != TagKind::Done; t = in.Next()) {
      if (t.kind == TagKind::End) continue;
      if (t.name != "row") {
        if (t.kind == TagKind::Start) in.Skip();
        continue;
      }
      Row r;
      bool numbered = false;
      in.Attributes(t, [&](std::string_view n, std::string_view value) {
        if (n == "r") {
          if (!ParseInt(value, r.r) || r.r < 1 || r.r > kMaxRows)
            Fail("row number \"" + std::string(value) + "\" is outside the sheet");
          numbered = true;
        } else if (n == "ht") {
          // strtod with no end pointer: an unreadable height reads as 0 and still counts as given.
          r.height = std::strtod(std::string(value).c_str(), nullptr);
          r.flags |= kHasHeight;
        } else if (n == "customHeight" && XmlBool(std::string(value).c_str())) {
          r.flags |= kCustomHeight;
        } else if (n == "hidden" && XmlBool(std::string(value).c_str())) {
          r.flags |= kHidden;
        } else if (n == "customFormat" && XmlBool(std::string(value).c_str())) {
          r.flags |= kCustomFormat;
        } else if (n == "s") {
          // An index that does not parse whole, or that the stylesheet lacks, leaves the row's
          // style at 0, the default.
          int style = 0;
          if (ParseInt(value, style) && KnownStyle(style)) r.style = static_cast<std::uint32_t>(style);
        } else if (n == "collapsed" && XmlBool(std::string(value).c_str())) {
          r.flags |= kCollapsed;
        } else if (n == "thickTop" && XmlBool(std::string(value).c_str())) {
          r.flags |= kThickTop;
        } else if (n == "thickBot" && XmlBool(std::string(value).c_str())) {
          r.flags |= kThickBottom;
        } else if (n == "outlineLevel") {
          int level = 0;
          // The parse result is ignored: an unreadable level stays 0 (or the leading digits read),
          // then the level is clamped to 0..7, so "9" gives 7.
          ParseInt(value, level);
          r.outline = static_cast<std::uint8_t>(std::clamp(level, 0, 7));
        }
      });
      // A row without a number follows the last one: after row 3 it is row 4. A number not above
      // the last, a repeat included, marks the rows unsorted.
      if (!numbered) r.r = last_row + 1;
      if (r.r <= last_row) sorted = false;
      last_row = r.r;
      if (t.kind == TagKind::Start) ReadCells(in, r);
      sheet_.rows_.push_back(std::move(r));
    }
    if (!sorted) {
      // The sort is stable, so the repeats of a row stay in document order and MergeRow lets the
      // later element win.
      std::stable_sort(sheet_.rows_.begin(), sheet_.rows_.end(), [](const Row& a, const Row& b) { return a.r < b.r; });
      // A row given more than once (some writers give one element per cell) is one row.
      std::vector<Row> unique;
      for (Row& r : sheet_.rows_) {
        if (!unique.empty() && unique.back().r == r.r)
          MergeRow(unique.back(), std::move(r));
        else
          unique.push_back(std::move(r));
      }
      sheet_.rows_ = std::move(unique);
    }
  }

 private:
  // What one <f> holds.
  struct FormulaText {
    std::string text, type, ref, attributes;
    int si = -1;
  };

  // Reads cells up to the row's end tag. type, v, metadata and f are declared once and reused
  // across cells; a cell without a reference takes the column after the previous cell.
  void ReadCells(XmlPullReader& in, Row& r) {
    int last_col = 0;
    bool sorted = true;
    std::string type, v, metadata;
    FormulaText f;
    for (Tag t = in.Next();; t = in.Next()) {
      if (t.kind == TagKind::Done) Fail("row " + std::to_string(r.r) + " has no end");
      if (t.kind == TagKind::End) break;
      if (t.name != "c") {
        if (t.kind == TagKind::Start) in.Skip();
        continue;
      }
      Cell cell;
      int col = last_col + 1;
      type.clear();
      metadata.clear();
      in.Attributes(t, [&](std::string_view n, std::string_view value) {
        if (n == "r") {
          const auto pos = ParseCell(value);
          if (!pos) Fail("cell reference \"" + std::string(value) + "\" is not a cell of the sheet");
          // A reference naming another row fails the load rather than being moved.
          if (pos->row != r.r) Fail("cell " + std::string(value) + " stands in row " + std::to_string(r.r));
          col = pos->col;
        } else if (n == "s") {
          int style = 0;
          if (ParseInt(value, style) && KnownStyle(style)) cell.style = CellStyle(style);
        } else if (n == "t") {
          type = value;
        } else if (n == "cm") {
          metadata = value;
        }
      });
      if (col > kMaxColumns) Fail("a cell of row " + std::to_string(r.r) + " lies past the last column");
      if (col <= last_col) sorted = false;
      last_col = col;
      cell.col = static_cast<std::uint16_t>(col);
      bool has_v = false, has_f = false, has_is = false;
      std::string_view is;
      if (t.kind == TagKind::Start) {
        for (Tag k = in.Next(); k.kind != TagKind::End; k = in.Next()) {
          if (k.kind == TagKind::Done) Fail("cell " + CellName(r.r, col) + " has no end");
          const bool start = k.kind == TagKind::Start;
          if (k.name == "v") {
            has_v = true;
            v = start ? in.ReadText() : std::string();
          } else if (k.name == "f") {
            has_f = true;
            // Each <f> starts afresh; attributes other than t, ref and si are kept re-escaped in
            // attributes, and an si that does not parse whole becomes -1.
            f = FormulaText{};
            in.Attributes(k, [&f](std::string_view n, std::string_view value) {
              if (n == "t") {
                f.type = value;
              } else if (n == "ref") {
                f.ref = value;
              } else if (n == "si") {
                if (!ParseInt(value, f.si)) f.si = -1;
              } else {
                f.attributes += ' ';
                f.attributes += n;
                f.attributes += "=\"";
                AppendEscapedAttribute(f.attributes, value);
                f.attributes += '"';
              }
            });
            if (start) f.text = in.ReadText();
          } else if (k.name == "is") {
            has_is = true;
            if (start) in.Skip();
            is = std::string_view(k.begin, static_cast<std::size_t>(in.Position() - k.begin));
          } else if (start) {
            in.Skip();
          }
        }
      }
      if (has_f) {
        ReadFormula(f, r.r, col, cell);
        // Cell metadata (cm) is kept only on a formula record; on a constant cell it is dropped.
        if (cell.formula && !metadata.empty()) sheet_.formulas_[cell.formula - 1].cell_metadata = metadata;
      }
      // The value is read for formula cells too, as the formula's cached result.
      ReadValue(type, has_v ? &v : nullptr, has_is ? &is : nullptr, r.r, col, cell);
      r.cells.push_back(cell);
    }
    if (!sorted) {
      // Stable sort then std::unique keeps the first cell of each column in document order, unlike
      // MergeRow, where the later row's cell wins.
      std::stable_sort(r.cells.begin(), r.cells.end(), [](const Cell& a, const Cell& b) { return a.col < b.col; });
      r.cells.erase(std::unique(r.cells.begin(), r.cells.end(), [](const Cell& a, const Cell& b) { return a.col == b.col; }),
                    r.cells.end());
    }
  }

  // A shared formula with a ref is a master, stored under its si with its position and text (a
  // later master with the same si replaces it); one without a ref takes the master's text shifted
  // by the distance: master at B2, cell at B5 gives 3 rows and 0 columns.
  void ReadFormula(const FormulaText& f, int row, int col, Cell& cell) {
    FormulaRec rec;
    rec.text = f.text;
    rec.attributes = f.attributes;
    if (f.type == "shared") {
      if (!f.ref.empty()) {
        masters_[f.si] = {row, col, rec.text};
      } else {
        const auto it = masters_.find(f.si);
        if (it == masters_.end()) return;  // no master: the cached value stays, the formula is lost
        try {
          rec.text = ShiftFormula(it->second.text, row - it->second.row, col - it->second.col);
        } catch (const platform::Exception& e) {
          Fail("the shared formula of cell " + CellName(row, col) + " cannot be read: " + e.Message());
        }
      }
    } else if (f.type == "array") {
      rec.kind = kArray;
      rec.ref = f.ref;
      sheet_.has_arrays_ = true;
    } else if (f.type == "dataTable") {
      rec.kind = kDataTable;
      rec.ref = f.ref;
    }
    // A normal formula without text makes no record, while an array or data table formula is kept
    // even when its text is empty.
    if (rec.text.empty() && rec.kind == kNormal) return;
    rec.from_file = true;
    if (sheet_.formulas_.size() >= kMaxFormulas) Fail("the sheet holds more formulas than the engine can");
    // Record indices in cells are 1-based so that 0 means no formula.
    cell.formula = static_cast<std::uint32_t>(sheet_.formulas_.size() + 1);
    sheet_.formulas_.push_back(std::move(rec));
  }

  // An inline string item (<is> as written): plain text read directly, rich text through a
  // small tree of the item alone.
  void ReadInline(std::string_view item, Cell& cell) {
    XmlPullReader in(item, "part " + sheet_.part_ + " of file \"" + sheet_.Book().FileName() + "\"");
    Tag t = in.Next();
    // A self-closing <is/> is an empty plain text.
    if (t.kind == TagKind::Empty) {
      StoreLocal({{}, {}}, cell);
      return;
    }
    // Fast path for exactly one <t> child and nothing after it: the text is decoded directly; any
    // other shape, rich runs included, falls through to the tree.
    Tag first = in.Next();
    if (first.kind == TagKind::Start && first.name == "t") {
      std::string text = in.ReadText();
      if (in.Next().kind == TagKind::End) {
        StoreLocal({DecodeEscapes(text), {}}, cell);
        return;
      }
    }
    // The item is copied into fragment_buffer_ and parsed alone; its plain text is extracted, and
    // the printed children are kept as rich text only when the item is not plain.
    fragment_buffer_.assign(item);
    pugi::xml_document doc;
    ParseXml(doc, fragment_buffer_, sheet_.Book().FileName(), sheet_.part_);
    const pugi::xml_node is = doc.document_element();
    LocalText text{StringItemText(is), {}};
    if (!IsPlainStringItem(is)) text.rich = PrintChildren(is);
    StoreLocal(std::move(text), cell);
  }

  void ReadValue(std::string_view type, const std::string* v, const std::string_view* is, int row, int col, Cell& cell) {
    // For inlineStr an <is> item is preferred; a <v> alone is taken as escaped plain text.
    if (type == "inlineStr") {
      if (is) ReadInline(*is, cell);
      else if (v) StoreLocal({DecodeEscapes(*v), {}}, cell);
      return;
    }
    if (!v) return;
    const std::string& value = *v;
    if (type.empty() || type == "n") {
      const char* begin = value.data();
      const char* end = value.data() + value.size();
      while (begin < end && *begin == ' ') ++begin;
      if (begin == end) return;  // an empty value: an empty cell
      double number = 0;
      const auto result = std::from_chars(begin, end, number);
      if (result.ec != std::errc() || result.ptr != end)
        Fail("cell " + CellName(row, col) + " holds \"" + value + "\", which is not a number");
      cell.stored = kNumber;
      cell.payload = PayloadOf(number);
    } else if (type == "s" && value.empty()) {
      cell.stored = kEmpty;  // a reference to no string: the cell shows nothing, as in a spreadsheet
    } else if (type == "s") {
      unsigned long index = 0;
      const auto result = std::from_chars(value.data(), value.data() + value.size(), index);
      // The index must parse whole and lie below the shared strings' stored count.
      if (result.ec != std::errc() || result.ptr != value.data() + value.size() || value.empty() ||
          index >= sheet_.Book().Strings().StoredCount())
        Fail("cell " + CellName(row, col) + " refers to shared string \"" + value + "\", which does not exist");
      cell.stored = kShared;
      cell.payload = index;
    } else if (type == "b") {
      cell.stored = kBoolean;
      cell.payload = XmlBool(value.c_str()) ? 1 : 0;
    } else if (type == "e") {
      const auto code = ErrorCode(value);
      if (!code) Fail("cell " + CellName(row, col) + " holds the unknown error \"" + value + "\"");
      cell.stored = kError;
      cell.payload = *code;
    } else if (type == "str") {
      StoreLocal({DecodeEscapes(value), {}}, cell);
    } else if (type == "d") {
      // A date the engine cannot read stays the text it is; the sheet is read all the same.
      if (const auto serial = IsoDateSerial(value, sheet_.Book().Date1904())) {
        cell.stored = kNumber;
        cell.payload = PayloadOf(*serial);
      } else {
        // The unread date is kept as its raw text, without DecodeEscapes, unlike the str case.
        StoreLocal({value, {}}, cell);
      }
    } else {
      Fail("cell " + CellName(row, col) + " has the unknown type \"" + std::string(type) + "\"");
    }
  }

  // The payload is the index of the entry just appended to texts_.
  void StoreLocal(LocalText text, Cell& cell) {
    cell.stored = kLocal;
    cell.payload = sheet_.texts_.size();
    sheet_.texts_.push_back(std::move(text));
  }

  struct Master {
    int row, col;
    std::string text;
  };
  const Worksheet& sheet_;
  std::unordered_map<int, Master> masters_;
  std::string fragment_buffer_;
};

Worksheet::Worksheet(Workbook& book, std::string name, std::string part, bool is_new, bool is_chart)
    : book_(&book), name_(std::move(name)), part_(std::move(part)), is_chart_(is_chart) {
  // A new sheet starts loaded and changed, with the main and relationships namespaces on its root,
  // prefix r, and a sheetFormatPr of 15 points and page margins as its only extras; a stored sheet
  // reads nothing until Load.
  if (is_new) {
    loaded_ = true;
    changed_ = true;
    root_attributes_ =
        " xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\""
        " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
    relationship_prefix_ = "r";
    pugi::xml_node extras = extras_.append_child("extras");
    pugi::xml_node format = extras.append_child("sheetFormatPr");
    format.append_attribute("defaultRowHeight") = "15";
    pugi::xml_node margins = extras.append_child("pageMargins");
    for (const auto& [key, value] : {std::pair{"left", "0.7"}, {"right", "0.7"}, {"top", "0.75"}, {"bottom", "0.75"},
                                     {"header", "0.3"}, {"footer", "0.3"}})
      margins.append_attribute(key) = value;
  }
}

Worksheet::~Worksheet() = default;

namespace {

// The byte range of the content of the part's <sheetData> element; empty when it has none.
std::pair<std::size_t, std::size_t> SheetDataContent(std::string_view xml) {
  // An occurrence of sheetData counts only when preceded by '<' (optionally with a prefix of name
  // characters and ':') and followed by '>', '/' or white space, so sheetDataX is passed over. The
  // close tag keeps the prefix: for <x:sheetData> it is </x:sheetData>.
  const auto name_char = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
  };
  constexpr std::string_view kName = "sheetData";
  for (std::size_t at = xml.find(kName); at != std::string_view::npos; at = xml.find(kName, at + 1)) {
    std::size_t begin = at;
    if (begin > 0 && xml[begin - 1] == ':') {
      --begin;
      while (begin > 0 && name_char(xml[begin - 1])) --begin;
    }
    if (begin == 0 || xml[begin - 1] != '<' || at + kName.size() >= xml.size()) continue;
    const char next = xml[at + kName.size()];
    if (next != '>' && next != '/' && next != ' ' && next != '\t' && next != '\n' && next != '\r') continue;
    const std::size_t gt = xml.find('>', at);
    // A self-closing element, or one whose close tag is missing, yields no content.
    if (gt == std::string_view::npos || xml[gt - 1] == '/') return {0, 0};
    const std::string close = "</" + std::string(xml.substr(begin, at - begin)) + std::string(kName) + ">";
    const std::size_t end = xml.find(close, gt);
    if (end == std::string_view::npos) return {0, 0};
    return {gt + 1, end};
  }
  return {0, 0};
}

}  // namespace

void Worksheet::Load() const {
  if (loaded_ || is_chart_) return;
  std::string xml = book_->ReadPart(part_);
  RefuseDoctype(xml, book_->FileName(), part_);  // before the cells, which the pull reader reads
  // The cell data is read from the text as it stands, and only the rest of the part becomes a
  // tree: a tree of a big sheet's cells would cost many times the cells themselves.
  Loader loader(*this);
  // The cell data is pulled from the raw text and then erased, so the tree parse sees an empty
  // sheetData and Loader::Load does not read the rows again; loaded_ is set only after both reads
  // returned.
  const auto [begin, end] = SheetDataContent(xml);
  if (end > begin) {
    loader.ReadRows(std::string_view(xml).substr(begin, end - begin), begin);
    xml.erase(begin, end - begin);
  }
  pugi::xml_document doc;
  ParseXml(doc, xml, book_->FileName(), part_);
  loader.Load(doc.document_element());
  loaded_ = true;
}

}  // namespace brelix::xlsx
