// Workbooks as other programs write them survive the engine: each case is the smallest change of
// a fixture that showed a fault, saved by the engine and read back by the engine, by openpyxl
// and by LibreOffice.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/libreoffice.h"
#include "tests/support/openpyxl.h"
#include "tests/xlsx/xlsx_test_support.h"
#include "xlsx/cell_ref.h"
#include "xlsx/workbook.h"

namespace brelix::xlsx {
namespace {

using testing::Fixture;
namespace fs = std::filesystem;
using testing::Parts;
using testing::Repack;

constexpr const char* kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

// The part with its unprefixed elements written with the prefix x: and the main namespace
// declared for that prefix only, as some writers do (<x:sst xmlns:x="...">).
std::string Prefixed(const std::string& xml) {
  static const std::regex unprefixed_tag("<(/?)([A-Za-z][A-Za-z0-9]*)(?=[ />])");
  std::string out = std::regex_replace(xml, unprefixed_tag, "<$1x:$2");
  const std::string default_ns = std::string("xmlns=\"") + kMain + "\"";
  out.replace(out.find(default_ns), default_ns.size(), std::string("xmlns:x=\"") + kMain + "\"");
  return out;
}

class FidelityTest : public testing::TempDirTest {
 protected:
  // What openpyxl and LibreOffice read of the first sheet of file.
  void ExpectReadersSee(const std::filesystem::path& file, const std::vector<std::string>& cells, const std::string& shown) {
    const std::string read = brelix::testing::OpenpyxlCells(file, "Data");
    for (const std::string& cell : cells) EXPECT_NE(read.find(cell + "\n"), std::string::npos) << cell << " in\n" << read;
    if (!brelix::testing::HaveLibreOffice()) return;
    const std::string csv = brelix::testing::SheetsAsCsv(file, {"Data"}, dir_)["Data"];
    EXPECT_NE(csv.find(shown), std::string::npos) << shown << " in\n" << csv;
  }
};

TEST_F(FidelityTest, PartsWithAPrefixedMainNamespaceKeepTheirElementsInIt) {
  const auto parts = Parts(Fixture("template.xlsx"));
  Repack(Fixture("template.xlsx"), Path("prefixed.xlsx"),
         {{"xl/sharedStrings.xml", Prefixed(parts.at("xl/sharedStrings.xml"))},
          {"xl/styles.xml", Prefixed(parts.at("xl/styles.xml"))},
          {"xl/worksheets/sheet1.xml", Prefixed(parts.at("xl/worksheets/sheet1.xml"))}});
  {
    auto book = Workbook::Open(Path("prefixed.xlsx"));
    Worksheet& sheet = book->Sheet(0);
    EXPECT_EQ(sheet.Value(1, 1), CellValue::String("Item"));
    sheet.SetValue(9, 1, CellValue::String("added"));  // a new shared string
    sheet.SetStyle(9, 1, book->Styles().WithFont(sheet.Style(9, 1), {.bold = true}));  // a new format
    book->Save(Path("saved.xlsx"));
  }
  auto again = Workbook::Open(Path("saved.xlsx"));
  EXPECT_EQ(again->Sheet(0).Value(1, 1), CellValue::String("Item"));
  EXPECT_EQ(again->Sheet(0).Value(9, 1), CellValue::String("added"));
  EXPECT_TRUE(again->Styles().Font(again->Sheet(0).Style(9, 1)).bold);
  ExpectReadersSee(Path("saved.xlsx"), {"A1=\"Item\"", "A9=\"added\""}, "Item,");
}

TEST_F(FidelityTest, TextsWithCharactersXmlCannotCarryRoundTrip) {
  // "_x0100" before a character written as an escape would read as one once that is written.
  const std::string texts[] = {"line\r\nbreak", "literal _x000D_ escape", "bell\x07", "not a char \xEF\xBF\xBE end",
                               "_x005F_", "_x0100\x06_"};
  // Bytes that are no UTF-8 (a blob from a database) cannot be text: each becomes U+FFFD.
  const std::string binary("bin\xFF\xC3\x28\xED\xA0\x80\0end", 13);
  {
    auto book = Workbook::Open(Fixture("template.xlsx"));
    for (int i = 0; i < 5; ++i) book->Sheet(0).SetValue(10 + i, 1, CellValue::String(texts[i]));
    book->Sheet(0).SetValue(10, 2, CellValue::String(texts[5]));
    book->Sheet(0).SetValue(15, 1, CellValue::String(binary));
    // A formula has no escapes: a carriage return is kept as a reference, the others show as U+FFFD.
    book->Sheet(0).SetFormula(16, 1, "\"line\r\nbreak\"&\"bell\x07 \xEF\xBF\xBE\"");
    book->Save(Path("texts.xlsx"));
  }
  auto again = Workbook::Open(Path("texts.xlsx"));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(again->Sheet(0).Value(10 + i, 1), CellValue::String(texts[i]));
  EXPECT_EQ(again->Sheet(0).Value(10, 2), CellValue::String(texts[5]));
  EXPECT_EQ(again->Sheet(0).Formula(16, 1), "\"line\r\nbreak\"&\"bell\xEF\xBF\xBD \xEF\xBF\xBD\"");
  const std::string replacement = "\xEF\xBF\xBD";
  EXPECT_EQ(again->Sheet(0).Value(15, 1),
            CellValue::String("bin" + replacement + replacement + "(" + replacement + replacement + replacement +
                              std::string(1, '\0') + "end"));
  // openpyxl shows the escapes of characters XML cannot carry as stored, and decodes the escape
  // of a literal "_x" sequence.
  ExpectReadersSee(Path("texts.xlsx"),
                   {"A10=\"line_x000D_\\nbreak\"", "A11=\"literal _x000D_ escape\"", "A12=\"bell_x0007_\"",
                    "A13=\"not a char _xFFFE_ end\""},
                   "literal _x000D_ escape");
}

// The sheet's part with a row of cells of type "d" holding the texts, from column A.
std::string WithIsoDates(std::string sheet, const std::vector<std::string>& texts) {
  std::string row = "<row r=\"20\">";
  for (std::size_t i = 0; i < texts.size(); ++i)
    row += "<c r=\"" + CellName(20, static_cast<int>(i + 1)) + "\" t=\"d\"><v>" + texts[i] + "</v></c>";
  sheet.insert(sheet.find("</sheetData>"), row + "</row>");
  return sheet;
}

TEST_F(FidelityTest, IsoDateCellsReadInTheWorkbooksDateSystem) {
  const std::vector<std::string> texts = {"2026-12-12T14:30:00", "1900-01-01", "1900-02-28", "1900-03-01",
                                          "T12:00:00",           "PT36H",      "not a date", "2026-12-12T06:00:00Z"};
  const double dec12 = 46368;  // 2026-12-12 in the 1900 system
  struct Case {
    const char* name;
    bool date1904;
    std::vector<CellValue> expected;
  } cases[] = {
      {"1900 system", false,
       {CellValue::Number(dec12 + 14.5 / 24), CellValue::Number(1), CellValue::Number(59), CellValue::Number(61),
        CellValue::Number(0.5), CellValue::Number(1.5), CellValue::String("not a date"), CellValue::Number(dec12 + 0.25)}},
      {"1904 system", true,
       {CellValue::Number(dec12 - 1462 + 14.5 / 24), CellValue::Number(2 - 1462), CellValue::Number(60 - 1462),
        CellValue::Number(61 - 1462), CellValue::Number(0.5), CellValue::Number(1.5), CellValue::String("not a date"),
        CellValue::Number(dec12 - 1462 + 0.25)}},
  };
  const auto parts = Parts(Fixture("template.xlsx"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string workbook = parts.at("xl/workbook.xml");
    if (c.date1904) workbook.replace(workbook.find("date1904=\"false\""), 16, "date1904=\"true\"");
    Repack(Fixture("template.xlsx"), Path("dates.xlsx"),
           {{"xl/worksheets/sheet1.xml", WithIsoDates(parts.at("xl/worksheets/sheet1.xml"), texts)},
            {"xl/workbook.xml", workbook}});
    auto book = Workbook::Open(Path("dates.xlsx"));
    EXPECT_EQ(book->Date1904(), c.date1904);
    for (std::size_t i = 0; i < texts.size(); ++i) {
      const CellValue v = book->Sheet(0).Value(20, static_cast<int>(i + 1));
      EXPECT_EQ(v.type, c.expected[i].type) << texts[i];
      if (v.type == CellType::Number) {
        EXPECT_NEAR(v.number, c.expected[i].number, 1e-9) << texts[i];
      }
    }
    book->Sheet(0).SetValue(21, 1, CellValue::String("changed"));  // the sheet is written anew
    book->Save(Path("saved.xlsx"));
    auto again = Workbook::Open(Path("saved.xlsx"));
    EXPECT_EQ(again->Sheet(0).Value(20, 2), c.expected[1]);
    ExpectReadersSee(Path("saved.xlsx"), {"A21=\"changed\"", "G20=\"not a date\""}, "changed");
  }
}

TEST_F(FidelityTest, ARowGivenOnceForEachOfItsCellsKeepsThemAll) {
  std::string sheet = Parts(Fixture("template.xlsx")).at("xl/worksheets/sheet1.xml");
  sheet.insert(sheet.find("</sheetData>"),
               "<row r=\"20\"><c r=\"A20\" t=\"inlineStr\"><is><t>first</t></is></c></row>"
               "<row r=\"20\" ht=\"30\" customHeight=\"1\"><c r=\"C20\"><v>3</v></c></row>"
               "<row r=\"20\"><c r=\"B20\" t=\"inlineStr\"><is><t>second</t></is></c>"
               "<c r=\"D20\" t=\"s\"><v></v></c></row>");  // a string reference to nothing
  Repack(Fixture("template.xlsx"), Path("rows.xlsx"), {{"xl/worksheets/sheet1.xml", sheet}});
  {
    auto book = Workbook::Open(Path("rows.xlsx"));
    book->Sheet(0).SetValue(21, 1, CellValue::String("changed"));
    book->Save(Path("saved.xlsx"));
  }
  auto again = Workbook::Open(Path("saved.xlsx"));
  const Worksheet& saved = again->Sheet(0);
  EXPECT_EQ(saved.Value(20, 1), CellValue::String("first"));
  EXPECT_EQ(saved.Value(20, 2), CellValue::String("second"));
  EXPECT_EQ(saved.Value(20, 3), CellValue::Number(3));
  EXPECT_EQ(saved.RowHeight(20), 30);
  EXPECT_EQ(saved.Value(20, 4).type, CellType::Empty);
  ExpectReadersSee(Path("saved.xlsx"), {"A20=\"first\"", "B20=\"second\"", "C20=3"}, "first,second,3");
}

// How often what occurs in text.
int Occurrences(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_F(FidelityTest, ALegacyDrawingInsideAlternateContentIsTheOneCopiedCommentsUse) {
  std::string sheet = Parts(Fixture("template.xlsx")).at("xl/worksheets/sheet1.xml");
  const std::string legacy = "<legacyDrawing r:id=\"rId3\"/>";
  sheet.replace(sheet.find(legacy), legacy.size(),
                "<mc:AlternateContent><mc:Choice Requires=\"x14\">" + legacy + "</mc:Choice><mc:Fallback>" + legacy +
                    "</mc:Fallback></mc:AlternateContent>");
  Repack(Fixture("template.xlsx"), Path("alternate.xlsx"), {{"xl/worksheets/sheet1.xml", sheet}});
  {
    auto book = Workbook::Open(Path("alternate.xlsx"));
    Worksheet& data = book->Sheet(0);
    data.Copy({2, 1, 2, 4}, data, 12, 1);  // A2 holds a comment
    book->Save(Path("saved.xlsx"));
  }
  const auto parts = Parts(Path("saved.xlsx"));
  EXPECT_EQ(Occurrences(parts.at("xl/worksheets/sheet1.xml"), "legacyDrawing r:id"), 2) << "no third one";
  int drawings = 0;
  for (const auto& [name, content] : parts) drawings += name.ends_with(".vml");
  EXPECT_EQ(drawings, 1) << "no second drawing";
  EXPECT_EQ(Occurrences(parts.at("xl/comments1.xml"), "<comment "), 2);
  ExpectReadersSee(Path("saved.xlsx"), {"A12=\"Apples\""}, "Apples");
}

TEST_F(FidelityTest, ACellHoldingOnlyACommentIsInTheUsedRange) {
  std::string comments = Parts(Fixture("template.xlsx")).at("xl/comments1.xml");
  comments.replace(comments.find("ref=\"A2\""), 8, "ref=\"F9\"");
  Repack(Fixture("template.xlsx"), Path("note.xlsx"), {{"xl/comments1.xml", comments}});
  auto book = Workbook::Open(Path("note.xlsx"));
  const auto used = book->Sheet(0).UsedRange();
  ASSERT_TRUE(used);
  EXPECT_EQ(RangeName(*used), "A1:F9");
}

// Parts a spreadsheet does without: a missing styles part gives the default formats, a sheet
// whose relationship is empty or whose part is missing shows empty. The rest is kept.
TEST_F(FidelityTest, WorkbooksMissingPartsOpenWithWhatTheyHave) {
  const auto parts = Parts(Fixture("template.xlsx"));
  std::string workbook = parts.at("xl/workbook.xml");
  workbook.replace(workbook.find("r:id=\"rId3\""), 11, "r:id=\"\"");  // the sheet "Notes"
  // The sheet's conditional formats name formats of the missing part, which openpyxl cannot
  // do without; they are not what this case is about.
  std::string sheet = parts.at("xl/worksheets/sheet1.xml");
  sheet.erase(sheet.find("<conditionalFormatting"),
              sheet.rfind("</conditionalFormatting>") + 24 - sheet.find("<conditionalFormatting"));
  Repack(Fixture("template.xlsx"), Path("gaps.xlsx"),
         {{"xl/styles.xml", std::nullopt}, {"xl/workbook.xml", workbook}, {"xl/worksheets/sheet1.xml", sheet}});
  {
    auto book = Workbook::Open(Path("gaps.xlsx"));
    ASSERT_EQ(book->SheetCount(), 2);
    EXPECT_EQ(book->Sheet(0).Value(1, 1), CellValue::String("Item"));
    EXPECT_EQ(book->Sheet(1).Name(), "Notes");
    EXPECT_FALSE(book->Sheet(1).UsedRange());
    book->Sheet(1).SetValue(1, 1, CellValue::String("noted"));
    book->Sheet(0).SetStyle(8, 1, book->Styles().WithFont(0, {.bold = true}));
    book->Save(Path("saved.xlsx"));
  }
  auto again = Workbook::Open(Path("saved.xlsx"));
  EXPECT_EQ(again->Sheet(1).Value(1, 1), CellValue::String("noted"));
  EXPECT_TRUE(again->Styles().Font(again->Sheet(0).Style(8, 1)).bold);
  ExpectReadersSee(Path("saved.xlsx"), {"A1=\"Item\""}, "Item");
  EXPECT_EQ(brelix::testing::OpenpyxlCells(Path("saved.xlsx"), "Notes"), "A1=\"noted\"\n");
}

// Found by fuzz/report_run: the string table the workbook names but lacks. The engine added a
// table of its own beside it, and readers, taking the first, found none; the relationship now
// points at the table written. Cells of a sheet never read that refer to the missing table must
// not come to show the new texts.
TEST_F(FidelityTest, AStringTableTheWorkbookNamesButLacksIsTheOneWritten) {
  {
    auto book = Workbook::Create();
    book->Sheet(0).SetValue(1, 1, CellValue::Number(1));
    book->Save(Path("numbers.xlsx"));
  }
  const auto parts = Parts(Path("numbers.xlsx"));
  ASSERT_FALSE(parts.contains("xl/sharedStrings.xml"));
  std::string rels = parts.at("xl/_rels/workbook.xml.rels");
  rels.insert(rels.find("</Relationships>"), "<Relationship Id=\"rId9\" Type=\"http://schemas.openxmlformats.org/"
                                             "officeDocument/2006/relationships/sharedStrings\" Target=\"texts.xml\"/>");
  Repack(Path("numbers.xlsx"), Path("named.xlsx"), {{"xl/_rels/workbook.xml.rels", rels}});
  {
    auto book = Workbook::Open(Path("named.xlsx"));
    book->Sheet(0).SetName("Data");
    book->Sheet(0).SetValue(2, 1, CellValue::String("text"));
    book->Save(Path("saved.xlsx"));
  }
  EXPECT_EQ(Workbook::Open(Path("saved.xlsx"))->Sheet(0).Value(2, 1), CellValue::String("text"));
  const std::string saved_rels = Parts(Path("saved.xlsx")).at("xl/_rels/workbook.xml.rels");
  EXPECT_EQ(saved_rels.find("relationships/sharedStrings"), saved_rels.rfind("relationships/sharedStrings")) << saved_rels;
  EXPECT_NE(saved_rels.find("Id=\"rId9\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                            "sharedStrings\" Target=\"sharedStrings.xml\""),
            std::string::npos)
      << saved_rels;
  ExpectReadersSee(Path("saved.xlsx"), {"A2=\"text\""}, "text");

  // A second sheet, never read, whose cell refers to the missing table.
  std::string workbook = parts.at("xl/workbook.xml");
  workbook.insert(workbook.find("</sheets>"), "<sheet name=\"Lists\" sheetId=\"2\" r:id=\"rId8\"/>");
  rels.insert(rels.find("</Relationships>"), "<Relationship Id=\"rId8\" Type=\"http://schemas.openxmlformats.org/"
                                             "officeDocument/2006/relationships/worksheet\" Target=\"lists.xml\"/>");
  Repack(Path("numbers.xlsx"), Path("dangling.xlsx"),
         {{"xl/_rels/workbook.xml.rels", rels},
          {"xl/workbook.xml", workbook},
          {"xl/lists.xml", std::string("<worksheet xmlns=\"") + kMain +
                               "\"><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row></sheetData></worksheet>"}});
  auto book = Workbook::Open(Path("dangling.xlsx"));
  book->Sheet(0).SetValue(2, 1, CellValue::String("text"));
  try {
    book->Save(Path("refused.xlsx"));
    FAIL() << "saved";
  } catch (const EXlsxError& e) {
    EXPECT_NE(std::string(e.what()).find("(sheet \"Lists\"): cell A1 refers to shared string \"0\""), std::string::npos)
        << e.what();
  }
}

TEST_F(FidelityTest, AnUnchangedSaveAddsNothingAndAMacroWorkbookStaysOne) {
  const auto parts = Parts(Fixture("template.xlsx"));
  // Without a styles part of its own: an unchanged save adds none.
  std::string rels = parts.at("xl/_rels/workbook.xml.rels");
  const std::size_t styles_rel = rels.find("<Relationship Id=\"rId1\"");
  rels.erase(styles_rel, rels.find("/>", styles_rel) + 2 - styles_rel);
  Repack(Fixture("template.xlsx"), Path("plain.xlsx"),
         {{"xl/styles.xml", std::nullopt}, {"xl/_rels/workbook.xml.rels", rels}});
  Workbook::Open(Path("plain.xlsx"))->Save(Path("plain-saved.xlsx"));
  EXPECT_EQ(Parts(Path("plain-saved.xlsx")), Parts(Path("plain.xlsx")));

  // With a macro project: saved under .xlsx it keeps the project and its macro-enabled type.
  const std::string vba_type = "http://schemas.microsoft.com/office/2006/relationships/vbaProject";
  std::string with_vba = parts.at("xl/_rels/workbook.xml.rels");
  with_vba.insert(with_vba.find("</Relationships>"),
                  "<Relationship Id=\"rId9\" Type=\"" + vba_type + "\" Target=\"vbaProject.bin\"/>");
  std::string types = parts.at("[Content_Types].xml");
  types.insert(types.find("<Default "), "<Default Extension=\"bin\" ContentType=\"application/vnd.ms-office.vbaProject\"/>");
  const std::string sheet_type = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml";
  types.replace(types.find(sheet_type), sheet_type.size(), std::string(workbook_type::kMacroWorkbook));
  Repack(Fixture("template.xlsx"), Path("macros.xlsm"),
         {{"xl/_rels/workbook.xml.rels", with_vba}, {"[Content_Types].xml", types}, {"xl/vbaProject.bin", "project"}});
  {
    auto book = Workbook::Open(Path("macros.xlsm"));
    book->Sheet(0).SetValue(9, 1, CellValue::String("changed"));
    book->Save(Path("macros.xlsx"));
  }
  const auto saved = Parts(Path("macros.xlsx"));
  EXPECT_EQ(saved.at("xl/vbaProject.bin"), "project");
  EXPECT_NE(saved.at("[Content_Types].xml").find(std::string(workbook_type::kMacroWorkbook)), std::string::npos);
  EXPECT_EQ(saved.at("[Content_Types].xml").find(sheet_type), std::string::npos);
  ExpectReadersSee(Path("macros.xlsx"), {"A9=\"changed\""}, "changed");
}

TEST_F(FidelityTest, CopyingPartOfAnArrayFormulaCopiesThatPart) {
  std::string sheet = Parts(Fixture("template.xlsx")).at("xl/worksheets/sheet1.xml");
  sheet.insert(sheet.find("</sheetData>"),
               "<row r=\"20\"><c r=\"E20\"><f t=\"array\" ref=\"E20:E22\">B2:B4*2</f><v>20</v></c></row>"
               "<row r=\"21\"><c r=\"E21\"><v>40</v></c></row><row r=\"22\"><c r=\"E22\"><v>60</v></c></row>");
  Repack(Fixture("template.xlsx"), Path("array.xlsx"), {{"xl/worksheets/sheet1.xml", sheet}});
  {
    auto book = Workbook::Open(Path("array.xlsx"));
    Worksheet& data = book->Sheet(0);
    data.Copy({20, 1, 21, 5}, data, 30, 1);  // the array's first two rows
    data.Copy({21, 1, 22, 5}, data, 40, 1);  // its last two rows, without the cell holding it
    data.Copy({20, 1, 22, 5}, data, 50, 1);  // all of it
    book->Save(Path("saved.xlsx"));
  }
  const std::string saved = Parts(Path("saved.xlsx")).at("xl/worksheets/sheet1.xml");
  for (const char* expected : {"<f t=\"array\" ref=\"E30:E31\">B12:B14*2</f>", "<f t=\"array\" ref=\"E40:E41\">B21:B23*2</f>",
                               "<f t=\"array\" ref=\"E50:E52\">B32:B34*2</f>"})
    EXPECT_NE(saved.find(expected), std::string::npos) << expected << " in\n" << saved;
  EXPECT_EQ(Occurrences(saved, "t=\"array\""), 4);
  ExpectReadersSee(Path("saved.xlsx"), {"E30=\"=B12:B14*2\""}, "Apples");
}

// Some writers store sizes in the zip directory that disagree with the data: the part is read
// to the end of its stream, vouched for by its CRC, and saved with its true size.
TEST_F(FidelityTest, PartsWhoseDirectoryMisstatesTheirSizeAreReadFromTheirData) {
  const std::string strings = "xl/sharedStrings.xml";
  const auto size = static_cast<std::uint32_t>(testing::StoredEntry(Fixture("template.xlsx"), strings)->size);
  for (const std::uint32_t declared : {size + 100, size - 10, 0u}) {
    SCOPED_TRACE(declared);
    const fs::path file = testing::WithDeclaredSize(Fixture("template.xlsx"), strings, declared, Path("sizes.xlsx"));
    Workbook::Open(file)->Save(Path("saved.xlsx"));
    EXPECT_EQ(testing::StoredEntry(Path("saved.xlsx"), strings)->size, size);
    EXPECT_EQ(Workbook::Open(Path("saved.xlsx"))->Sheet(0).Value(1, 1), CellValue::String("Item"));
  }
  ExpectReadersSee(Path("saved.xlsx"), {"A1=\"Item\""}, "Item");

  const auto crc = testing::StoredEntry(Fixture("template.xlsx"), strings)->crc;
  const fs::path damaged =
      testing::WithDirectoryValue(Path("sizes.xlsx"), strings, testing::kDirectoryCrcAt, crc ^ 1, Path("damaged.xlsx"));
  testing::ExpectXlsxError([&] { Workbook::Open(damaged); }, {"Part " + strings, "is damaged: CRC error"});
}

// A formula read from the file keeps its cached result on a rewritten sheet while neither its
// text nor anything it reads changed: directly, through a defined name, through an array, or
// through another formula whose result went. Results that went are computed anew where the
// engine can.
TEST_F(FidelityTest, CachedResultsStayWhereNothingTheyReadChanged) {
  {
    auto book = Workbook::Open(Fixture("handmade.xlsx"));
    book->Sheet(0).SetValue(3, 2, CellValue::Number(5));  // B3
    book->Save(Path("handmade.xlsx"));
  }
  auto again = Workbook::Open(Path("handmade.xlsx"));
  const Worksheet& sheet = again->Sheet(0);
  const struct {
    const char* cell;
    CellValue value;
  } cases[] = {
      {"C2", CellValue::Number(16.5)},           // A2+$B$2*B2: kept
      {"D2", CellValue::Number(116)},            // B2+$B$2*C2
      {"D4", CellValue::Number(3300)},           // B4+$B$2*C4
      {"E4", CellValue::String("xName")},        // "x"&A1, a text result
      {"C3", CellValue::Number(-0.00225 + 50)},  // A3+$B$2*B3: computed anew
      {"D3", CellValue::Number(5 + 10 * (-0.00225 + 50))},  // B3+$B$2*C3, through C3
      {"A6", CellValue{}}, {"A7", CellValue{}},  // the array B2:B3*2: gone
      {"A9", CellValue{}},                       // SUM(Totals), Totals being Cells!$B$2:$B$4
  };
  for (const auto& c : cases) {
    const auto pos = ParseCell(c.cell);
    EXPECT_EQ(sheet.Value(pos->row, pos->col), c.value) << c.cell;
  }
  // Readers that calculate are asked to: some results went.
  EXPECT_NE(Parts(Path("handmade.xlsx")).at("xl/workbook.xml").find("fullCalcOnLoad=\"1\""), std::string::npos);

  // Readers that do not calculate see the results kept and computed, the ones that do see the
  // same.
  {
    auto book = Workbook::Open(Fixture("template.xlsx"));
    Worksheet& data = book->Sheet(0);
    data.SetValue(3, 2, CellValue::Number(100));  // B3
    data.Copy({2, 1, 2, 3}, data, 10, 1);         // A2:C2 to A10
    book->Save(Path("template.xlsx"));
  }
  const std::string cached = brelix::testing::OpenpyxlCells(Path("template.xlsx"), "Data", true);
  for (const char* cell : {"C2=20\n", "C3=200\n", "C4=14\n", "B5=117\n", "C10=20\n"})
    EXPECT_NE(cached.find(cell), std::string::npos) << cell << " in\n" << cached;
  if (!brelix::testing::HaveLibreOffice()) return;
  const std::string csv = brelix::testing::SheetsAsCsv(Path("template.xlsx"), {"Data"}, dir_)["Data"];
  EXPECT_NE(csv.find("100,200"), std::string::npos) << csv;
  EXPECT_NE(csv.find("117"), std::string::npos) << csv;
}

// Found by fuzz/xlsx_parts: a workbook binding the relationships namespace to a prefix no reader
// takes (xmlns:.r) got its new sheet entry written as <sheet .r:id=...>, which broke the part.
TEST_F(FidelityTest, ASheetAddedBesideAnUnusableRelationshipsPrefixGetsAPrefixOfItsOwn) {
  std::string workbook = Parts(Fixture("template.xlsx")).at("xl/workbook.xml");
  const std::string declared = "xmlns:r=\"";
  ASSERT_NE(workbook.find(declared), std::string::npos);
  workbook.replace(workbook.find(declared), declared.size(), "xmlns:.r=\"");
  Repack(Fixture("template.xlsx"), Path("odd-prefix.xlsx"), {{"xl/workbook.xml", workbook}});
  {
    auto book = Workbook::Open(Path("odd-prefix.xlsx"));
    book->AddSheet("Added").SetValue(1, 1, CellValue::String("new"));
    book->Save(Path("saved.xlsx"));
  }
  auto again = Workbook::Open(Path("saved.xlsx"));
  EXPECT_EQ(again->Sheet(0).Value(1, 1), CellValue::String("Item"));
  EXPECT_EQ(again->Sheet(again->SheetCount() - 1).Value(1, 1), CellValue::String("new"));
}

// A sheet binding r to another namespace: the relationships the engine adds are named with the
// prefix the sheet binds to the relationships namespace, or with one it declares, never with r.
TEST_F(FidelityTest, RelationshipsAddedToASheetAreNamedInTheirNamespace) {
  const std::string sheet = Parts(Fixture("handmade.xlsx")).at("xl/worksheets/sheet1.xml");
  const std::string declared = "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
  ASSERT_NE(sheet.find(declared), std::string::npos);
  const struct {
    const char* declarations;
    const char* link;      // the stored hyperlink's id attribute
    const char* expected;  // the copied one's, and what declares its prefix
    const char* expected_declaration;
  } cases[] = {
      {"xmlns:r=\"urn:other\" xmlns:rel=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"",
       "rel:id=\"rId1\"", "<hyperlink ref=\"A20\" rel:id=", "xmlns:rel="},
      {"xmlns:r=\"urn:other\"", "r:id=\"rId1\"", "<hyperlink ref=\"A20\" r2:id=",
       "xmlns:r2=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\""},
  };
  for (const auto& c : cases) {
    std::string changed = sheet;
    changed.replace(changed.find(declared), declared.size(), c.declarations);
    changed.replace(changed.find("r:id=\"rId1\""), 11, c.link);
    Repack(Fixture("handmade.xlsx"), Path("bound.xlsx"), {{"xl/worksheets/sheet1.xml", changed}});
    {
      auto book = Workbook::Open(Path("bound.xlsx"));
      book->Sheet(0).Copy({1, 1, 1, 1}, book->Sheet(0), 20, 1);
      book->Save(Path("saved.xlsx"));
    }
    const std::string saved = Parts(Path("saved.xlsx")).at("xl/worksheets/sheet1.xml");
    EXPECT_NE(saved.find(c.expected), std::string::npos) << c.declarations << "\n" << saved;
    EXPECT_NE(saved.find(c.expected_declaration), std::string::npos) << c.declarations << "\n" << saved;
  }
}

// Found by fuzz/report_run: a calculation chain whose relationship repeats the id of the shared
// strings' took the shared strings' relationship with it when it was dropped, and the saved
// workbook's texts pointed nowhere.
TEST_F(FidelityTest, DroppingTheCalcChainKeepsARelationshipThatSharesItsId) {
  std::string rels = Parts(Fixture("template.xlsx")).at("xl/_rels/workbook.xml.rels");
  const std::string end = "</Relationships>";
  rels.insert(rels.find(end), "<Relationship Id=\"rId4\" Type=\"http://schemas.openxmlformats.org/officeDocument/"
                              "2006/relationships/calcChain\" Target=\"calcChain.xml\"/>");
  Repack(Fixture("template.xlsx"), Path("shared-id.xlsx"),
         {{"xl/_rels/workbook.xml.rels", rels},
          {"xl/calcChain.xml", std::string("<calcChain xmlns=\"") + kMain + "\"><c r=\"A1\" i=\"1\"/></calcChain>"}});
  {
    auto book = Workbook::Open(Path("shared-id.xlsx"));
    book->Sheet(0).SetFormula(9, 1, "1+1");  // a rewritten sheet drops the chain
    book->Save(Path("saved.xlsx"));
  }
  auto again = Workbook::Open(Path("saved.xlsx"));
  EXPECT_EQ(again->Sheet(0).Value(1, 1), CellValue::String("Item"));
  EXPECT_FALSE(Parts(Path("saved.xlsx")).contains("xl/calcChain.xml"));
}

// Found by fuzz/xlsx_parts: a sheet whose relationship has the calculation chain's type was
// dropped as the chain once another sheet changed, and came back as an empty worksheet.
TEST_F(FidelityTest, DroppingTheCalcChainKeepsASheetPointingAtIt) {
  std::map<std::string, std::string> parts = Parts(Fixture("template.xlsx"));
  std::string rels = parts.at("xl/_rels/workbook.xml.rels"), workbook = parts.at("xl/workbook.xml");
  rels.insert(rels.find("</Relationships>"), "<Relationship Id=\"rId9\" Type=\"http://schemas.openxmlformats.org/"
                                             "officeDocument/2006/relationships/calcChain\" Target=\"chain.xml\"/>");
  workbook.insert(workbook.find("</sheets>"), "<sheet name=\"Chain\" sheetId=\"9\" r:id=\"rId9\"/>");
  Repack(Fixture("template.xlsx"), Path("chain-sheet.xlsx"),
         {{"xl/_rels/workbook.xml.rels", rels},
          {"xl/workbook.xml", workbook},
          {"xl/chain.xml", std::string("<calcChain xmlns=\"") + kMain + "\"><c r=\"A1\" i=\"1\"/></calcChain>"}});
  {
    auto book = Workbook::Open(Path("chain-sheet.xlsx"));
    ASSERT_FALSE(book->Sheet(book->SheetCount() - 1).HasCells());
    book->Sheet(0).SetFormula(9, 1, "1+1");
    book->Save(Path("saved.xlsx"));
  }
  auto again = Workbook::Open(Path("saved.xlsx"));
  EXPECT_FALSE(again->Sheet(again->SheetCount() - 1).HasCells());
  EXPECT_TRUE(Parts(Path("saved.xlsx")).contains("xl/chain.xml"));
}

// A styles relationship naming a sheet's part, ahead of the true one: the part stays the sheet,
// the workbook reads as lacking styles, and a save writes them anew instead of over the sheet.
TEST_F(FidelityTest, AStylesRelationshipNamingASheetLeavesTheSheetAlone) {
  std::string rels = Parts(Fixture("template.xlsx")).at("xl/_rels/workbook.xml.rels");
  rels.insert(rels.find("<Relationship "), "<Relationship Id=\"rId99\" Type=\"http://schemas.openxmlformats.org/"
                                           "officeDocument/2006/relationships/styles\" Target=\"worksheets/sheet1.xml\"/>");
  Repack(Fixture("template.xlsx"), Path("named-twice.xlsx"), {{"xl/_rels/workbook.xml.rels", rels}});
  {
    auto book = Workbook::Open(Path("named-twice.xlsx"));
    book->Sheet(0).SetStyle(9, 1, book->Styles().WithFont(0, {.bold = true}));
    book->Save(Path("saved.xlsx"));
  }
  auto again = Workbook::Open(Path("saved.xlsx"));
  EXPECT_EQ(again->Sheet(0).Value(1, 1), CellValue::String("Item"));
  EXPECT_TRUE(again->Styles().Font(again->Sheet(0).Style(9, 1)).bold);
}

// A sheet that a damaged workbook stores in another sheet's part, or in a part of the package's
// structure, shows empty and gets a part of its own: written where it was stored, it would write
// over the other.
TEST_F(FidelityTest, ASheetStoredInAnotherPartShowsEmptyAndWritesOverNothing) {
  const auto parts = Parts(Fixture("template.xlsx"));
  const struct {
    const char* what;
    std::string workbook, rels;
  } cases[] = {
      {"the first sheet's relationship", [&] {
         std::string w = parts.at("xl/workbook.xml");
         w.replace(w.find("r:id=\"rId3\""), 11, "r:id=\"rId2\"");
         return w;
       }(), parts.at("xl/_rels/workbook.xml.rels")},
      {"the workbook part", parts.at("xl/workbook.xml"), [&] {
         std::string r = parts.at("xl/_rels/workbook.xml.rels");
         r.replace(r.find("worksheets/sheet2.xml"), 21, "workbook.xml");
         return r;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Repack(Fixture("template.xlsx"), Path("shared.xlsx"),
           {{"xl/workbook.xml", c.workbook}, {"xl/_rels/workbook.xml.rels", c.rels}});
    {
      auto book = Workbook::Open(Path("shared.xlsx"));
      ASSERT_EQ(book->SheetCount(), 2);
      EXPECT_FALSE(book->Sheet(1).UsedRange());
      book->Sheet(0).SetValue(9, 1, CellValue::String("first"));
      book->Sheet(1).SetValue(1, 1, CellValue::String("second"));
      book->Save(Path("saved.xlsx"));
    }
    auto again = Workbook::Open(Path("saved.xlsx"));
    EXPECT_EQ(again->Sheet(0).Value(1, 1), CellValue::String("Item"));
    EXPECT_EQ(again->Sheet(0).Value(9, 1), CellValue::String("first"));
    EXPECT_EQ(again->Sheet(1).Value(1, 1), CellValue::String("second"));
    EXPECT_EQ(again->Sheet(1).Name(), "Notes");
  }
}

// A sheet whose comments and note drawing relationships name another sheet's part: comments
// copied in get a part of their own, and the other sheet is not written over.
TEST_F(FidelityTest, CommentsNamingAnotherSheetsPartLeaveItAlone) {
  std::string rels = Parts(Fixture("template.xlsx")).at("xl/worksheets/_rels/sheet1.xml.rels");
  for (const char* target : {"../comments1.xml", "../drawings/vmlDrawing1.vml"})
    rels.replace(rels.find(target), std::strlen(target), "sheet2.xml");
  Repack(Fixture("template.xlsx"), Path("comments-elsewhere.xlsx"), {{"xl/worksheets/_rels/sheet1.xml.rels", rels}});
  {
    auto source = Workbook::Open(Fixture("template.xlsx"));
    auto book = Workbook::Open(Path("comments-elsewhere.xlsx"));
    source->Sheet(0).Copy({2, 1, 2, 1}, book->Sheet(0), 20, 1);  // A2 and its comment
    book->Save(Path("saved.xlsx"));
  }
  const auto saved = Parts(Path("saved.xlsx"));
  EXPECT_EQ(saved.at("xl/worksheets/sheet2.xml"), Parts(Fixture("template.xlsx")).at("xl/worksheets/sheet2.xml"));
  EXPECT_NE(saved.at("xl/comments2.xml").find("ref=\"A20\""), std::string::npos);
  EXPECT_EQ(Workbook::Open(Path("saved.xlsx"))->Sheet(0).Value(20, 1), CellValue::String("Apples"));
}

// Found by fuzz/xlsx_parts: a relationship type holding a control character (no styles
// relationship, so the workbook had the default formats) lost the character when the part was
// written again, and became the styles relationship of a part that was never read.
TEST_F(FidelityTest, AValueXmlCannotCarryStaysADifferentValue) {
  std::string rels = Parts(Fixture("template.xlsx")).at("xl/_rels/workbook.xml.rels");
  const std::string styles = "relationships/styles\"";
  ASSERT_NE(rels.find(styles), std::string::npos);
  rels.replace(rels.find(styles), styles.size(), "relationships/sty\x17les\"");
  Repack(Fixture("template.xlsx"), Path("odd-type.xlsx"), {{"xl/_rels/workbook.xml.rels", rels}});
  {
    auto book = Workbook::Open(Path("odd-type.xlsx"));
    book->AddSheet("Added");  // the relationships are written again
    book->Save(Path("saved.xlsx"));
  }
  const std::string saved = Parts(Path("saved.xlsx")).at("xl/_rels/workbook.xml.rels");
  EXPECT_EQ(saved.find(styles), std::string::npos) << saved;
  EXPECT_NE(saved.find("relationships/sty\xEF\xBF\xBDles\""), std::string::npos) << saved;
  EXPECT_NO_THROW(Workbook::Open(Path("saved.xlsx")));
}

TEST_F(FidelityTest, CompoundBinaryFilesAreRefusedSayingWhatTheyAre) {
  const std::string magic = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
  const std::string stream_name("E\0n\0c\0r\0y\0p\0t\0e\0d\0P\0a\0c\0k\0a\0g\0e\0", 32);
  struct Case {
    const char* name;
    std::string bytes;
    const char* says;
  } cases[] = {
      {"encrypted.xlsx", magic + std::string(504, '\0') + stream_name + std::string(100, '\0'), "password-protected"},
      {"big-encrypted.xlsx", magic + std::string(200000, '\x55') + stream_name, "password-protected"},
      {"old.xls", magic + std::string(1000, '\0'), "older format (.xls)"},
  };
  for (const Case& c : cases) {
    std::ofstream(Path(c.name), std::ios::binary) << c.bytes;
    testing::ExpectXlsxError([&] { Workbook::Open(Path(c.name)); }, {Path(c.name).string(), c.says});
  }
}

}  // namespace
}  // namespace brelix::xlsx
