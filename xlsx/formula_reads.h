#pragma once
// What a formula reads, as far as its text tells: the areas of its references and the defined
// names it uses. The engine keeps a formula's cached result only when none of these changed.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xlsx/cell_ref.h"

namespace brelix::xlsx {

struct FormulaReads {
  struct Area {
    std::string sheet;  //!< the sheet's name as written, unquoted; empty for the formula's own sheet
    CellRange cells;
  };
  struct Name {
    std::string sheet;  //!< the sheet prefix of a sheet-level name (Sheet1!Rate), unquoted; else empty
    std::string name;
  };
  std::vector<Area> areas;
  std::vector<Name> names;
};

//! The areas and names an English formula reads. Nullopt when its text cannot tell: references
//! into other workbooks or across sheets (Jan:Dec!A1), table references, the range operator
//! between anything but two cell addresses, functions whose reads depend on values (INDIRECT,
//! OFFSET, CELL, and SUMIF and AVERAGEIF, which widen their last range) or that run code (user
//! functions), and texts the tokenizer refuses.
std::optional<FormulaReads> ReadsOfFormula(std::string_view english_formula);

}  // namespace brelix::xlsx
