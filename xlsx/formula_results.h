#pragma once
// Results the engine computes itself for formulas that have none, so that readers that do not
// calculate (openpyxl, pandas) see the numbers a spreadsheet shows: totals (SUM, AVERAGE, MIN,
// MAX, COUNT) over cells of the workbook and arithmetic (+ - * / ^) of numbers and cells, as a
// spreadsheet computes them. Anything else, and anything reading a text, a Boolean or a cell
// whose result is unknown where a number is needed, stays without a result.

#include <optional>
#include <string_view>

#include "xlsx/worksheet.h"

namespace brelix::xlsx {

class Workbook;

class FormulaResults {
 public:
  explicit FormulaResults(const Workbook& book) : book_(book) {}

  //! The result of the formula at (row, col) of sheet, computed and stored in the cell when the
  //! formula has none yet; the value of a constant cell; nullopt when it cannot be computed.
  std::optional<CellValue> Compute(Worksheet& sheet, int row, int col, int depth = 0);

 private:
  class Evaluation;
  const Workbook& book_;
};

}  // namespace brelix::xlsx
