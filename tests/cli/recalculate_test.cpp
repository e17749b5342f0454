// --recalc: LibreOffice calculates a finished report once, and the formulas the engine could not
// compute get LibreOffice's results, in the report as the engine wrote it.

#include <gtest/gtest.h>

#include "cli/output_format.h"
#include "tests/support/libreoffice.h"
#include "tests/support/temp_dir.h"
#include "xlsx/workbook.h"

namespace brelix::cli {
namespace {

using RecalculateTest = testing::TempDirTest;

TEST_F(RecalculateTest, FormulasWithoutResultsGetLibreOfficesAndTheRestStays) {
  const auto converter = FindConverter();
  if (!converter) GTEST_SKIP() << "LibreOffice is not installed";
  const auto file = Path("report.xlsx");
  {
    auto book = xlsx::Workbook::Create();
    xlsx::Worksheet& sheet = book->Sheet(0);
    sheet.SetValue(1, 1, xlsx::CellValue::Number(4));
    sheet.SetFormula(1, 2, "IF(A1>3,\"big\",\"small\")");  // beyond what the engine computes
    sheet.SetFormula(1, 3, "SUM(A1)*2");
    sheet.SetStyle(1, 1, book->Styles().WithFont(0, {.bold = true}));
    book->Save(file);
  }
  ASSERT_EQ(xlsx::Workbook::Open(file)->Sheet(0).Value(1, 2), xlsx::CellValue{});
  RecalculateWorkbook(*converter, file);
  auto book = xlsx::Workbook::Open(file);
  const xlsx::Worksheet& sheet = book->Sheet(0);
  EXPECT_EQ(sheet.Value(1, 2), xlsx::CellValue::String("big"));
  EXPECT_EQ(sheet.Formula(1, 2), "IF(A1>3,\"big\",\"small\")");
  EXPECT_EQ(sheet.Value(1, 3), xlsx::CellValue::Number(8));
  EXPECT_TRUE(book->Styles().Font(sheet.Style(1, 1)).bold);
}

}  // namespace
}  // namespace brelix::cli
