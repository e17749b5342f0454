#pragma once
// A report that shows how field values reach the cells: one column per field, and four rows
// for it: the field alone, inside literal text, inside a string of a formula and as a formula's
// operand. The saved workbook is read back cell by cell and opened by LibreOffice.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/locale.h"
#include "platform/variant.h"
#include "runtime/Brelix.h"
#include "tests/support/libreoffice.h"
#include "xlsx/cell_ref.h"
#include "xlsx/workbook.h"

namespace brelix::testing {

//! One field of the report: its name, what its source holds, and what the report must show.
struct ValueCase {
  std::string name;
  platform::Variant value;  //!< the value the source gives (sources that hold texts only take its text)
  xlsx::CellValue cell;     //!< the cell of the field alone
  std::string text;         //!< its text inside literal text and inside a string of a formula
  std::string computed;     //!< what LibreOffice shows for the formula of the field alone
};

//! Texts that a spreadsheet would read as something else if they were typed: each stays the
//! text it is, wherever it stands.
inline std::vector<ValueCase> TextCases() {
  std::vector<ValueCase> cases;
  const char* texts[] = {"00123", "=1+1", "=HYPERLINK(\"http://x\",\"y\")", "+1", "@SUM(1)", "TRUE", "1/2/2026",
                         "'quoted", "O\"Brien\"&\"x", "-2"};
  int n = 0;
  for (const char* t : texts)
    cases.push_back({"T" + std::to_string(++n), platform::Variant(t), xlsx::CellValue::String(t), t, t});
  return cases;
}

//! Parses LibreOffice's CSV (comma, double quotes doubled inside quoted fields) into rows.
inline std::vector<std::vector<std::string>> ParseCsv(const std::string& csv) {
  std::vector<std::vector<std::string>> rows(1);
  std::string field;
  bool quoted = false;
  for (std::size_t i = 0; i < csv.size(); ++i) {
    const char c = csv[i];
    if (quoted) {
      if (c == '"' && i + 1 < csv.size() && csv[i + 1] == '"') field += csv[++i];
      else if (c == '"') quoted = false;
      else field += c;
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      rows.back().push_back(std::move(field));
      field.clear();
    } else if (c == '\n') {
      rows.back().push_back(std::move(field));
      field.clear();
      rows.emplace_back();
    } else if (c != '\r') {
      field += c;
    }
  }
  if (!rows.back().empty() || !field.empty()) rows.back().push_back(field);
  else rows.pop_back();
  return rows;
}

//! Gives report a template with one column per case (fields named by the cases' names, written
//! as prefix + name) and a master data band over its four rows, runs it into dir/file and checks
//! every cell and what LibreOffice shows.
inline void RunValueReport(TBrelix& report, const std::vector<ValueCase>& cases, const std::string& prefix,
                           const std::filesystem::path& dir, const std::string& file = "values.xlsx") {
  auto book = xlsx::Workbook::Create();
  xlsx::Worksheet& sheet = book->Sheet(0);
  sheet.SetName("Values");
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const int col = static_cast<int>(i + 1);
    const std::string field = "#" + prefix + cases[i].name;
    const std::string texts[] = {field, "[" + field + "]", "#=\"<\"&\"" + field + "\"&\">\"", "#=" + field};
    for (int row = 1; row <= 4; ++row)
      sheet.SetValue(row, col, xlsx::CellValue::String(texts[row - 1]));
  }
  const std::filesystem::path templ = dir / ("template-" + file);
  book->Save(templ);
  report.SetTemplate(templ.string());
  report.Bands().Clear();
  report.Bands().AddBand(brxbtMasterData).SetRange("A1:" + xlsx::CellName(4, static_cast<int>(cases.size())));

  const std::filesystem::path out = dir / file;
  report.Show(out.string());

  auto result = xlsx::Workbook::Open(out);
  const xlsx::Worksheet& values = result->Sheet(0);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const ValueCase& c = cases[i];
    const int col = static_cast<int>(i + 1);
    SCOPED_TRACE(c.name + " " + c.value.ToString());
    EXPECT_EQ(values.Value(1, col), c.cell) << "alone: " << values.Value(1, col).text;
    EXPECT_EQ(values.Value(2, col), xlsx::CellValue::String("[" + c.text + "]")) << "inside text";
    EXPECT_TRUE(values.HasFormula(3, col) && values.HasFormula(4, col)) << "formulas stay formulas";
  }
  if (!HaveLibreOffice()) return;
  const auto shown = ParseCsv(SheetsAsCsv(out, {"Values"}, dir)["Values"]);
  ASSERT_GE(shown.size(), 4u);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const ValueCase& c = cases[i];
    SCOPED_TRACE(c.name + " " + c.value.ToString());
    ASSERT_GT(shown[2].size(), i);
    EXPECT_EQ(shown[2][i], "<" + c.text + ">") << "inside a string of a formula";
    EXPECT_EQ(shown[3][i], c.computed) << "a formula's operand";
  }
}

}  // namespace brelix::testing
