// Results the engine computes for formulas without one, as readers that do not calculate see
// them after a save: the spreadsheet's rules for totals and arithmetic, and no result where the
// engine cannot vouch for one.

#include <gtest/gtest.h>

#include "tests/xlsx/xlsx_test_support.h"
#include "xlsx/cell_ref.h"
#include "xlsx/workbook.h"

namespace brelix::xlsx {
namespace {

using FormulaResultsTest = testing::TempDirTest;

TEST_F(FormulaResultsTest, TotalsAndArithmeticGetTheResultsASpreadsheetComputes) {
  auto book = Workbook::Create();
  Worksheet& sheet = book->Sheet(0);
  // A1:A5: 1, 2.5, a text, a Boolean, nothing; B1: an error.
  sheet.SetValue(1, 1, CellValue::Number(1));
  sheet.SetValue(2, 1, CellValue::Number(2.5));
  sheet.SetValue(3, 1, CellValue::String("7"));
  sheet.SetValue(4, 1, CellValue::Boolean(true));
  sheet.SetValue(1, 2, CellValue::Error("#DIV/0!"));
  sheet.SetFormula(1, 3, "A1*2");
  sheet.SetFormula(2, 3, "C1+1");
  sheet.SetFormula(3, 3, "C3+1");  // reads itself
  const struct {
    const char* formula;
    CellValue result;  // Empty: none
  } cases[] = {
      {"SUM(A1:A5)", CellValue::Number(3.5)},  // texts, Booleans and empty cells do not count
      {"SUM(A3)", CellValue::Number(0)},
      {"COUNT(A1:B2)", CellValue::Number(2)},  // nor errors for COUNT
      {"COUNTA(A1:B5,7)", CellValue::Number(6)},  // COUNTA counts every value, texts and errors too
      {"SUM(A1:B1)", CellValue::Error("#DIV/0!")},
      {"AVERAGE(A1:A5)", CellValue::Number(1.75)},
      {"AVERAGE(A3:A5)", CellValue::Error("#DIV/0!")},
      {"MIN(A3:A5)+MAX(A1,A2,-4)", CellValue::Number(2.5)},
      {"SUM(C1:C2)", CellValue::Number(5)},  // formulas read, computed first
      {"-2^2*(A1+A5)", CellValue::Number(4)},
      {"1/0", CellValue::Error("#DIV/0!")},
      {"A1+A3", CellValue{}},  // a text or a Boolean in arithmetic: the spreadsheet's conversion
      {"A1+A4", CellValue{}},
      {"A1&A2", CellValue{}},
      {"IF(A1>0,1,2)", CellValue{}},
      {"SUM(A1:A2)%", CellValue{}},
  };
  int row = 20;
  for (const auto& c : cases) sheet.SetFormula(row++, 4, c.formula);
  book->Save(Path("results.xlsx"));

  auto again = Workbook::Open(Path("results.xlsx"));
  row = 20;
  for (const auto& c : cases) EXPECT_EQ(again->Sheet(0).Value(row++, 4), c.result) << c.formula;
  EXPECT_EQ(again->Sheet(0).Value(2, 3), CellValue::Number(3));
  EXPECT_EQ(again->Sheet(0).Value(3, 3), CellValue{});
}

}  // namespace
}  // namespace brelix::xlsx

namespace brelix::xlsx {
namespace {

// Results a spreadsheet program calculated for a copy of the workbook go to the formulas that
// have none, where the copy has a formula in the same cell.
TEST_F(FormulaResultsTest, ResultsAreTakenFromACalculatedCopy) {
  {
    auto book = Workbook::Open(testing::Fixture("handmade.xlsx"));
    book->Sheet(0).SetFormula(4, 5, "\"x\"&A1");  // E4, written anew: no result
    book->Sheet(0).SetFormula(10, 1, "\"y\"&A1");  // A10: no formula in the copy
    book->Save(Path("written.xlsx"));
  }
  auto book = Workbook::Open(Path("written.xlsx"));
  ASSERT_EQ(book->Sheet(0).Value(4, 5), CellValue{});
  book->TakeResults(*Workbook::Open(testing::Fixture("handmade.xlsx")));  // E4 = "xName" there
  book->Save(Path("taken.xlsx"));
  auto again = Workbook::Open(Path("taken.xlsx"));
  EXPECT_EQ(again->Sheet(0).Value(4, 5), CellValue::String("xName"));
  EXPECT_EQ(again->Sheet(0).Value(10, 1), CellValue{});
  EXPECT_EQ(again->Sheet(0).Formula(4, 5), "\"x\"&A1");
}

}  // namespace
}  // namespace brelix::xlsx
