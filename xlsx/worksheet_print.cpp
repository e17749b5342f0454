// Printing the sheet part: the cell store and the kept elements as XML, in chunks as the
// compression asks for them.

#include "xlsx/worksheet.h"

#include <algorithm>
#include <unordered_map>

#include "xlsx/shared_strings.h"
#include "xlsx/sheet_elements.h"
#include "xlsx/workbook.h"
#include "xlsx/worksheet_store.h"
#include "xlsx/xml.h"
#include "xlsx/xml_pull.h"

namespace brelix::xlsx {

using namespace sheet_store;

// Prints the sheet part in four phases kept in phase_: the head up to <sheetData>, the rows in
// chunks, the tail, then nothing. node_ and rank_ carry the position in the kept elements from
// Head over to Tail.
class Worksheet::Printer {
 public:
  explicit Printer(const Worksheet& sheet) : sheet_(sheet) {}

  // Appends the next piece to out and returns true, or returns false once all is printed. In the
  // rows phase the size is checked before each row, so a chunk can pass 256 KiB by one row. A
  // sheet with no rows gets just "</sheetData>" in that call.
  bool Next(std::string& out) {
    switch (phase_) {
      case 0:
        Head(out);
        phase_ = 1;
        return true;
      case 1:
        while (row_ < sheet_.rows_.size() && out.size() < 256 * 1024) PrintRow(out, sheet_.rows_[row_++]);
        // Until every row is out, phase_ stays 1 and the next call resumes at row_.
        if (row_ == sheet_.rows_.size()) {
          out += "</sheetData>";
          phase_ = 2;
        }
        return true;
      case 2:
        Tail(out);
        phase_ = 3;
        return true;
      default:
        return false;
    }
  }

 private:
  // Copies the kept elements in document order until one ranks at sheetData or later, and places a
  // fresh <dimension> before the first one ranked above it. node_ is left on the element that
  // stopped the loop, or null, for Tail.
  void Head(std::string& out) {
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<";
    out += sheet_.root_name_;
    out += sheet_.root_attributes_;
    out += '>';
    int rank = -1;
    bool dimension = false;
    for (node_ = sheet_.extras_.document_element().first_child(); node_; node_ = node_.next_sibling()) {
      // The rank reached so far is passed along with each name.
      rank = sheet_elements::ElementRank(LocalName(node_.name()), rank);
      if (rank >= kSheetDataRank) break;
      if (rank > kDimensionRank && !dimension) {
        Dimension(out);
        dimension = true;
      }
      out += PrintNode(node_);
    }
    // With no kept element ranked above dimension, the dimension goes last, just before
    // <sheetData>.
    if (!dimension) Dimension(out);
    // Tail goes on ranking from here, not from -1.
    rank_ = rank;
    out += "<sheetData>";
  }

  // A sheet with no used range gets ref="A1".
  void Dimension(std::string& out) const {
    const auto used = sheet_.UsedRange();
    out += "<dimension ref=\"";
    out += used ? RangeName(*used) : std::string("A1");
    out += "\"/>";
  }

  // Prints the kept elements left after sheetData, with <mergeCells> before the first one ranked
  // above it, or at the end if none is.
  void Tail(std::string& out) {
    bool merges = false;
    int rank = rank_;
    for (; node_; node_ = node_.next_sibling()) {
      rank = sheet_elements::ElementRank(LocalName(node_.name()), rank);
      if (rank > kMergeCellsRank && !merges) {
        Merges(out);
        merges = true;
      }
      out += PrintNode(node_);
    }
    if (!merges) Merges(out);
    out += "</";
    out += sheet_.root_name_;
    out += '>';
  }

  void Merges(std::string& out) const {
    // No merges, no element: an empty <mergeCells> is never written.
    if (sheet_.merges_.empty()) return;
    out += "<mergeCells count=\"";
    AppendInt(out, static_cast<std::int64_t>(sheet_.merges_.size()));
    out += "\">";
    for (const CellRange& m : sheet_.merges_) {
      out += "<mergeCell ref=\"";
      out += RangeName(m);
      out += "\"/>";
    }
    out += "</mergeCells>";
  }

  void PrintRow(std::string& out, const Row& r) const {
    // A row with no cells, flags or outline level is dropped. A row with attributes but no cells
    // is printed self-closed.
    if (r.cells.empty() && !r.flags && !r.outline) return;
    out += "<row r=\"";
    AppendInt(out, r.r);
    out += '"';
    // The row's style goes out only with kCustomFormat. A style without that flag is not written.
    if (r.flags & kCustomFormat) {
      out += " s=\"";
      AppendInt(out, r.style);
      out += "\" customFormat=\"1\"";
    }
    if (r.flags & kHasHeight) {
      out += " ht=\"";
      AppendNumber(out, r.height);
      out += '"';
      // customHeight is only written alongside a height.
      if (r.flags & kCustomHeight) out += " customHeight=\"1\"";
    }
    if (r.flags & kHidden) out += " hidden=\"1\"";
    if (r.outline) {
      out += " outlineLevel=\"";
      AppendInt(out, r.outline);
      out += '"';
    }
    if (r.flags & kCollapsed) out += " collapsed=\"1\"";
    if (r.flags & kThickTop) out += " thickTop=\"1\"";
    if (r.flags & kThickBottom) out += " thickBot=\"1\"";
    if (r.cells.empty()) {
      out += "/>";
      return;
    }
    out += '>';
    for (const Cell& c : r.cells) PrintCell(out, r.r, c);
    out += "</row>";
  }

  // A formula's cached result as <v>: texts as plain text (t="str").
  void PrintResult(std::string& out, const Cell& c) const {
    out += "<v>";
    switch (c.stored) {
      case kNumber: AppendNumber(out, NumberOf(c.payload)); break;
      case kShared: AppendEscapedText(out, sheet_.book_->Strings().Text(static_cast<std::uint32_t>(c.payload))); break;
      case kLocal: AppendEscapedText(out, sheet_.texts_[c.payload].text); break;
      case kBoolean: out += c.payload ? "1" : "0"; break;
      case kError: AppendEscapedText(out, kErrorWords[c.payload]); break;
      default: break;
    }
    out += "</v>";
  }

  void PrintCell(std::string& out, int row, const Cell& c) const {
    out += "<c r=\"";
    AppendCellName(out, row, c.col);
    out += '"';
    // Style 0 is left out.
    if (c.style) {
      out += " s=\"";
      AppendInt(out, c.style);
      out += '"';
    }
    // A formula keeps its cached result only while the engine vouches for it: the formula is the
    // file's and nothing it reads has changed (settled before saving). Any other goes out
    // without one, so that a reader that trusts cached results shows no stale value.
    if (c.formula) {
      // formula holds the index plus one, so 0 means no formula.
      const FormulaRec& f = sheet_.formulas_[c.formula - 1];
      // A formula cell whose stored value is kEmpty gets neither t nor <v>. From a file with a
      // number stored, it prints <f>…</f><v>…</v> with no t.
      const bool cached = (f.from_file || f.computed == kComputed) && c.stored != kEmpty;
      if (cached) {
        switch (c.stored) {
          case kShared:
          // Text results go out as t="str" with the text itself in <v>, never as a shared-string
          // index.
          case kLocal: out += " t=\"str\""; break;
          case kBoolean: out += " t=\"b\""; break;
          case kError: out += " t=\"e\""; break;
          default: break;
        }
      }
      if (!f.cell_metadata.empty()) {
        out += " cm=\"";
        AppendEscapedAttribute(out, f.cell_metadata);
        out += '"';
      }
      out += '>';
      PrintFormula(out, f);
      if (cached) PrintResult(out, c);
      out += "</c>";
      return;
    }
    switch (c.stored) {
      case kShared: out += " t=\"s\""; break;
      case kLocal: out += " t=\"inlineStr\""; break;
      case kBoolean: out += " t=\"b\""; break;
      case kError: out += " t=\"e\""; break;
      default: break;
    }
    // An empty plain cell prints as <c r="B2"/>, with s only when it is styled.
    if (c.stored == kEmpty) {
      out += "/>";
      return;
    }
    out += '>';
    switch (c.stored) {
      case kNumber:
        out += "<v>";
        AppendNumber(out, NumberOf(c.payload));
        out += "</v>";
        break;
      case kShared:
        out += "<v>";
        AppendInt(out, static_cast<std::int64_t>(c.payload));
        out += "</v>";
        break;
      case kLocal: {
        const LocalText& t = sheet_.texts_[c.payload];
        out += "<is>";
        // Rich runs are copied as stored, unescaped.
        if (t.rich.empty())
          AppendTextElement(out, t.text);
        else
          out += t.rich;
        out += "</is>";
        break;
      }
      case kBoolean: out += c.payload ? "<v>1</v>" : "<v>0</v>"; break;
      case kError:
        out += "<v>";
        AppendEscapedText(out, kErrorWords[c.payload]);
        out += "</v>";
        break;
      default: break;
    }
    out += "</c>";
  }

  // Array and data-table formulas carry their range in ref. The stored attributes are appended as
  // they are. A formula with empty text prints self-closed.
  static void PrintFormula(std::string& out, const FormulaRec& f) {
    out += "<f";
    if (f.kind != kNormal) {
      out += f.kind == kArray ? " t=\"array\" ref=\"" : " t=\"dataTable\" ref=\"";
      AppendEscapedAttribute(out, f.ref);
      out += '"';
    }
    out += f.attributes;
    if (f.text.empty()) {
      out += "/>";
      return;
    }
    out += '>';
    AppendEscapedPlain(out, f.text);
    out += "</f>";
  }

  // The printer only refers to the sheet, so the sheet must outlive the producer.
  const Worksheet& sheet_;
  int phase_ = 0;
  std::size_t row_ = 0;
  pugi::xml_node node_;
  int rank_ = -1;
};

// The returned producer shares one Printer, so each call continues where the last stopped, and any
// copies of it share that state.
ChunkProducer Worksheet::Writer() const {
  RequireCells();
  auto printer = std::make_shared<Printer>(*this);
  return [printer](std::string& out) { return printer->Next(out); };
}

}  // namespace brelix::xlsx
