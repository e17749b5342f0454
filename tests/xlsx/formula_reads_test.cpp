// What a formula reads, as the engine tells it to decide whether a cached result still holds.

#include <gtest/gtest.h>

#include <string>

#include "xlsx/formula_reads.h"

namespace brelix::xlsx {
namespace {

// The reads as one line: areas as "sheet!R1C1:R2C2" (no sheet: "!..."), names as "sheet!name".
std::string Described(std::string_view formula) {
  const auto reads = ReadsOfFormula(formula);
  if (!reads) return "unknown";
  std::string out;
  for (const auto& a : reads->areas)
    out += a.sheet + "!" + std::to_string(a.cells.top) + "," + std::to_string(a.cells.left) + ":" +
           std::to_string(a.cells.bottom) + "," + std::to_string(a.cells.right) + " ";
  for (const auto& n : reads->names) out += n.sheet + "!" + n.name + " ";
  return out;
}

TEST(FormulaReads, AreasNamesAndWhatCannotBeTold) {
  const struct {
    const char* formula;
    const char* reads;
  } cases[] = {
      {"A1+$B$2*B2", "!1,1:1,1 !2,2:2,2 !2,2:2,2 "},
      {"SUM('My ''Sheet'!C3:A1)", "My 'Sheet!1,1:3,3 "},
      {"SUM(B:C)+SUM($2:$3)", "!1,2:1048576,3 !2,1:3,16384 "},
      {"Rate*Data!Tax+NOW()", "!Rate Data!Tax "},
      {"\"A1\"&TRUE", ""},
      {"[1]Sheet1!A1", "unknown"},
      {"SUM(Jan:Dec!A1)", "unknown"},
      {"INDIRECT(\"A\"&B1)", "unknown"},
      {"_xlfn.OFFSET(A1,1,1)", "unknown"},
      {"SUMIF(A1:A3,\">0\",B1)", "unknown"},
      {"SUM(Table1[Amount])", "unknown"},
      {"SUM(A1:INDEX(B:B,2))", "unknown"},
      {"\"unterminated", "unknown"},
  };
  for (const auto& c : cases) EXPECT_EQ(Described(c.formula), c.reads) << c.formula;
}

}  // namespace
}  // namespace brelix::xlsx
