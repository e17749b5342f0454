#pragma once
// The layout of a worksheet's cell store, shared by the units that read a sheet
// (worksheet_load.cpp), change it (worksheet.cpp), copy and clear its cells (worksheet_copy.cpp)
// and print it (worksheet_print.cpp). Internal to the engine.

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xlsx/errors.h"
#include "xlsx/worksheet.h"

namespace brelix::xlsx {

namespace sheet_store {

inline constexpr std::string_view kErrorWords[] = {
    "#NULL!",  "#DIV/0!",   "#VALUE!",   "#REF!",  "#NAME?",    "#NUM!",  "#N/A",    "#GETTING_DATA",
    "#SPILL!", "#CALC!",    "#FIELD!",   "#BLOCKED!", "#CONNECT!", "#BUSY!", "#UNKNOWN!"};

inline std::optional<std::uint64_t> ErrorCode(std::string_view word) {
  for (std::size_t i = 0; i < std::size(kErrorWords); ++i)
    if (kErrorWords[i] == word) return i;
  return std::nullopt;
}

// What a cell holds: the value kinds, with strings either in the workbook's shared table or in
// the sheet's own texts (inline strings and formulas' cached texts).
enum Stored : std::uint8_t { kEmpty, kNumber, kShared, kBoolean, kError, kLocal };

enum RowFlags : std::uint8_t {
  kHasHeight = 1,
  kCustomHeight = 2,
  kHidden = 4,
  kCustomFormat = 8,
  kCollapsed = 16,
  kThickTop = 32,
  kThickBottom = 64,
};

enum FormulaKind : std::uint8_t { kNormal, kArray, kDataTable };

// Whether the engine computed a formula's result: not tried, the cell's stored value, or none.
enum Computed : std::uint8_t { kNotComputed, kComputed, kNotComputable };

inline constexpr int kDimensionRank = 1;
inline constexpr int kSheetDataRank = 5;
inline constexpr int kMergeCellsRank = 14;

inline double NumberOf(std::uint64_t payload) {
  double d;
  std::memcpy(&d, &payload, sizeof d);
  return d;
}
inline std::uint64_t PayloadOf(double d) {
  std::uint64_t p;
  std::memcpy(&p, &d, sizeof p);
  return p;
}

inline void AppendInt(std::string& out, std::int64_t value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

inline void AppendCellName(std::string& out, int row, int col) {
  char letters[4];
  int n = 0;
  while (col > 0) {
    letters[n++] = static_cast<char>('A' + (col - 1) % 26);
    col = (col - 1) / 26;
  }
  while (n > 0) out += letters[--n];
  AppendInt(out, row);
}



inline constexpr int kMaxCellStyle = (1 << 17) - 1;
inline constexpr std::size_t kMaxFormulas = (1 << 24) - 1;

// The cell format as a cell holds it; throws beyond the formats a cell can hold.
inline std::uint32_t CellStyle(int style) {
  if (style > kMaxCellStyle)
    throw EXlsxError("Cell format " + std::to_string(style) + " lies beyond the " + std::to_string(kMaxCellStyle + 1) +
                     " cell formats a sheet can use");
  return static_cast<std::uint32_t>(std::max(style, 0));
}


}  // namespace sheet_store

// A cell in 16 bytes: its formula index and cell format in fewer bits than an int, with limits far
// above what spreadsheet programs use (64,000 formats), checked where they are stored.
struct Worksheet::Cell {
  std::uint64_t payload = 0;  // kNumber: the double's bits; kShared/kLocal: the index; kBoolean: 0/1; kError: the code
  std::uint32_t formula : 24 = 0;  // 0: none; else the index into formulas_ + 1
  std::uint32_t stored : 8 = sheet_store::kEmpty;
  std::uint32_t style : 17 = 0;
  std::uint32_t col : 15 = 0;
};

struct Worksheet::Row {
  int r = 0;
  double height = 0;
  std::uint32_t style = 0;
  std::uint8_t flags = 0;
  std::uint8_t outline = 0;
  std::vector<Cell> cells;  // sorted by column
};

struct Worksheet::FormulaRec {
  std::string text;
  std::string ref;         // kArray, kDataTable: the range the formula fills
  std::string attributes;  // other attributes of <f> as stored (ca="1", dataTable settings)
  std::string cell_metadata;  // the cell's cm attribute: the formula's metadata (dynamic arrays)
  std::uint8_t kind = sheet_store::kNormal;
  bool from_file = false;  // the text is the file's, and the cell's stored value its cached result
  std::uint8_t computed = sheet_store::kNotComputed;
};

struct Worksheet::LocalText {
  std::string text;
  std::string rich;  // the runs of an inline rich string
};

}  // namespace brelix::xlsx
