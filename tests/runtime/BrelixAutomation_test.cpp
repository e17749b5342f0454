/*
 * Exercises the automation layer's application, workbook, worksheet and range objects against real
 * files. SetUp gives each test a fresh Application and a private temporary directory; TearDown
 * clears the viewer command and destroys the application before deleting the directory. Results
 * are checked through Range reads and also by reopening saved files with the lower-level xlsx
 * reader, so both the live object model and the stored file are covered. ScopedLocale switches
 * between en-US and de-DE where formula and value texts differ. Failures are expected as
 * EAutomationError, with a message that names the sheet or cell involved.
 */
#include "runtime/BrelixAutomation.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/locale.h"
#include "xlsx/workbook.h"
#include "xlsx/zip_package.h"
#include "tests/support/scoped_locale.h"

namespace brelix::automation {
namespace {

namespace fs = std::filesystem;
using platform::Variant;

// BRELIX_TEST_FIXTURES is supplied by the build; the workbook fixtures sit in its xlsx
// subdirectory.
fs::path Fixture(const std::string& name) { return fs::path(BRELIX_TEST_FIXTURES) / "xlsx" / name; }

using brelix::testing::ScopedLocale;

class AutomationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the trailing XXXXXX in place, so it needs a writable buffer; a null result
    // means the directory could not be made, and the ASSERT stops the test.
    std::string pattern = fs::temp_directory_path() / "brelix-automation-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    app_ = CreateApplication();
  }
  void TearDown() override {
    // The viewer command is set through a free function, so it outlives the test; it is cleared so
    // that a later test does not run this test's viewer.
    SetViewerCommand({});
    // The application and whatever it still holds are released before the directory and its files
    // are removed.
    app_.reset();
    fs::remove_all(dir_);
  }
  fs::path Path(const std::string& name) const { return dir_ / name; }
  // Worksheets is indexed from 1, so this is the first sheet of a new empty workbook.
  Worksheet& NewSheet() { return app_->AddEmpty().Worksheets(1); }

  fs::path dir_;
  std::unique_ptr<Application> app_;
};

TEST_F(AutomationTest, RangesByAddressAndTheirErrors) {
  Worksheet& sheet = NewSheet();
  // Addresses are normalized: dollar signs are dropped, letters are upper-cased and corners are
  // put top-left first, so C3:A1 reads back as A1:C3.
  EXPECT_EQ(sheet.GetRange("$B$2:c3").Address(), "B2:C3");
  EXPECT_EQ(sheet.GetRange("C3:A1").Address(), "A1:C3");
  EXPECT_EQ(sheet.GetRange("A1:B2,D4").AreasCount(), 2);
  // The numeric form takes top row, left column, bottom row and right column: rows 2 to 4 and
  // columns 3 to 5 give C2:E4.
  EXPECT_EQ(sheet.GetRange(2, 3, 4, 5).Address(), "C2:E4");
  // Covered are an open-ended area, an empty text, a row before a column, row 0, the column just
  // past XFD and an empty area in a union.
  for (const char* bad : {"A1:", "", "1A", "A0", "XFE1", "A1,,B2"}) {
    try {
      sheet.GetRange(bad);
      ADD_FAILURE() << bad;
    } catch (const EAutomationError& e) {
      EXPECT_NE(std::string(e.Message()).find("Sheet1"), std::string::npos) << e.Message();
    }
  }
  // An empty sheet's used range is A1, and writing C5 widens it to A1:C5, still starting at A1.
  EXPECT_EQ(sheet.UsedRange().Address(), "A1");
  sheet.GetRange("C5").SetFormula("x");
  EXPECT_EQ(sheet.UsedRange().Address(), "A1:C5");
}

TEST_F(AutomationTest, LocalFormulasInGerman) {
  ScopedLocale german("de-DE");
  Worksheet& sheet = NewSheet();
  const Range a1 = sheet.GetRange("A1");
  a1.SetFormula("=SUM(A2:A3)*1.5");
  // The local form translates function names and uses the German decimal comma.
  EXPECT_EQ(a1.FormulaLocal(), "=SUMME(A2:A3)*1,5");
  a1.SetFormulaLocal("=WENN(RUNDEN(B1;0)>1;WAHR;\"x;y\")");
  // The argument separator becomes a comma, while the semicolon inside the quoted string stays as
  // written.
  EXPECT_EQ(a1.Formula(), "=IF(ROUND(B1,0)>1,TRUE,\"x;y\")");
  // A formula put on several cells moves its relative references, as filling does.
  sheet.GetRange("B1:B3").SetFormula("=A1+$A$1");
  EXPECT_EQ(sheet.GetRange("B3").Formula(), "=A3+$A$1");
}

// The block write takes texts as a user types them; reading back gives what the user would see.
TEST_F(AutomationTest, BlockWriteTakesTextsAsTyped) {
  struct Case {
    const char* locale;
    // Either a typed text or a ready value; only texts are parsed by the locale's rules.
    Variant input;
    Variant value;          // what the cell holds
    const char* local;      // FormulaLocal read back
  };
  // Date cases expect this date's serial number as the stored value.
  const platform::DateTime dec11 = platform::DateTime::FromDate(2026, 12, 11);
  // In en-US "12,5" is not a number and stays text. A German number may carry thousands dots and
  // an exponent. A percent is divided by 100 and reads back with its sign. A leading apostrophe
  // keeps "007" as text, while the plain "007" becomes 7. A formula's Value reads as empty. A
  // non-text Variant is stored as its value, and an int64 becomes a double.
  const std::vector<Case> cases = {
      {"en-US", "12.5", 12.5, "12.5"},
      {"en-US", "12,5", "12,5", "12,5"},
      {"de-DE", "12,5", 12.5, "12,5"},
      {"de-DE", "-1.234,5E3", -1234500.0, "-1234500"},
      {"en-US", "50%", 0.5, "50%"},
      {"de-DE", "12,5%", 0.125, "12,5%"},
      {"en-US", "'007", "007", "'007"},
      {"en-US", "007", 7.0, "7"},
      {"de-DE", "wahr", true, "WAHR"},
      {"en-US", "2026-12-11", dec11.serial, "12/11/2026"},
      {"de-DE", "11.12.2026", dec11.serial, "11.12.2026"},
      {"en-US", "=1+2", Variant(), "=1+2"},
      {"de-DE", "=RUNDEN(1,5;0)", Variant(), "=RUNDEN(1,5;0)"},
      {"en-US", "Total", "Total", "Total"},
      {"en-US", Variant(3.25), 3.25, "3.25"},
      {"en-US", Variant(std::int64_t{42}), 42.0, "42"},
      {"en-US", Variant(false), false, "FALSE"},
      {"en-US", Variant(dec11), dec11.serial, "12/11/2026"},
  };
  for (const Case& c : cases) {
    ScopedLocale locale(c.locale);
    Worksheet& sheet = NewSheet();
    // The block has two rows but the range has one, so its second row must be dropped; A2 checks
    // this.
    sheet.GetRange("A1:B1").SetFormulaLocalArray({{c.input, Variant()}, {Variant("ignored")}});
    const std::string what = std::string(c.locale) + " " + c.input.ToString();
    EXPECT_EQ(sheet.GetRange("A1").Value(), c.value) << what;
    EXPECT_EQ(sheet.GetRange("A1").FormulaLocal(), c.local) << what;
    EXPECT_TRUE(sheet.GetRange("A2").Value().IsEmpty()) << "rows beyond the range are ignored";
  }
}

TEST_F(AutomationTest, EmptyTextKeepsTheFormatAndAnUnreadableFormulaNamesTheCell) {
  Workbook& book = app_->AddEmpty();
  Worksheet& sheet = book.Worksheets(1);
  sheet.GetRange("A1").SetFormula("old");
  sheet.GetRange("A1").SetInteriorColor(0x0000FF);
  // An empty text clears the value; the red fill set just before must survive into the saved file.
  sheet.GetRange("A1").SetFormulaLocalArray({{Variant("")}});
  EXPECT_TRUE(sheet.GetRange("A1").Value().IsEmpty());
  book.SaveAs(Path("kept.xlsx").string());
  auto again = xlsx::Workbook::Open(Path("kept.xlsx"));
  // The automation color keeps red in its low byte, while the xlsx Rgb puts red in its high byte;
  // Style takes row and then column, both from 1.
  EXPECT_EQ(again->Styles().FillColor(again->Sheet(0).Style(1, 1)), xlsx::Rgb{0xFF0000}) << "red in the low byte";

  try {
    // The unterminated string makes the formula unreadable, and the error must name the cell.
    sheet.GetRange("B2").SetFormulaLocalArray({{Variant("=SUM(\"x)")}});
    ADD_FAILURE();
  } catch (const EAutomationError& e) {
    EXPECT_NE(std::string(e.Message()).find("B2"), std::string::npos) << e.Message();
  }
}

TEST_F(AutomationTest, CopyFormatsAndRowHeightsAcrossWorkbooks) {
  Worksheet& source = NewSheet();
  source.GetRange("A1").SetFormula("=B1*2");
  source.GetRange("A1:B1").SetFont({.name = "Arial", .size = 14, .bold = true, .underline = 2});
  source.GetRange("A1").SetRowHeight(30);
  Workbook& target_book = app_->AddEmpty();
  Worksheet& target = target_book.Worksheets(1);
  source.GetRange("A1:B1").Copy(target.GetRange("C5"));
  // Copying from A1 to C5 shifts relative references two columns right and four rows down, so B1
  // becomes D5.
  EXPECT_EQ(target.GetRange("C5").Formula(), "=D5*2");
  EXPECT_DOUBLE_EQ(source.GetRange("A1").RowHeight(), 30);
  // A copy brings formats but leaves the target's row height at the default 15.
  EXPECT_DOUBLE_EQ(target.GetRange("C5").RowHeight(), 15) << "a copy leaves row heights alone";
  target.GetRange("A5").SetRowHeight(22.5);
  EXPECT_DOUBLE_EQ(target.GetRange("A5").RowHeight(), 22.5);
  target.GetRange("A5").AutoFitRows();
  // A5 holds nothing, so fitting brings the row back from 22.5 to the default 15.
  EXPECT_DOUBLE_EQ(target.GetRange("A5").RowHeight(), 15);

  target_book.SaveAs(Path("copy.xlsx").string());
  auto again = xlsx::Workbook::Open(Path("copy.xlsx"));
  // Row 5, column 4 is D5, where the copy put B1, which also had the font applied.
  const xlsx::FontInfo font = again->Styles().Font(again->Sheet(0).Style(5, 4));
  EXPECT_EQ(font.name, "Arial");
  EXPECT_DOUBLE_EQ(font.size, 14);
  EXPECT_TRUE(font.bold);
  EXPECT_EQ(font.underline, xlsx::Underline::Single);
  // Underline style 2 is stored as single; 7 is outside the accepted values and is refused.
  EXPECT_THROW(source.GetRange("A1").SetFont({.underline = 7}), EAutomationError);
}

TEST_F(AutomationTest, WorkbooksOpenSaveAndClose) {
  Workbook& tmpl = app_->Open(Fixture("template.xlsx").string(), {.read_only = true});
  ASSERT_EQ(tmpl.WorksheetCount(), 2);
  EXPECT_EQ(tmpl.Worksheets(2).Name(), "Notes");
  EXPECT_THROW(tmpl.Worksheets(3), EAutomationError);
  // A workbook opened read-only refuses to be saved.
  EXPECT_THROW(tmpl.SaveAs(Fixture("template.xlsx").string()), EAutomationError) << "read-only";
  Worksheet& added = tmpl.AddWorksheet();
  EXPECT_EQ(added.Name(), "Sheet1");
  added.SetName("Report");
  EXPECT_EQ(tmpl.Worksheets(3).Name(), "Report");

  // Close with true saves to the given path first and then removes the workbook from the
  // application.
  tmpl.Close(true, Path("saved.xlsx").string());
  EXPECT_EQ(app_->WorkbookCount(), 0);
  auto again = xlsx::Workbook::Open(Path("saved.xlsx"));
  EXPECT_EQ(again->SheetCount(), 3);

  // Both a missing file and a file that is not a zip package are refused on open.
  EXPECT_THROW(app_->Open(Path("missing.xlsx").string(), {}), EAutomationError);
  std::ofstream(Path("not-a-zip.xlsx")) << "text";
  EXPECT_THROW(app_->Open(Path("not-a-zip.xlsx").string(), {}), EAutomationError);
}

// A workbook made from a template is a workbook; handing it over saves it to its file and
// passes the file to the viewer.
TEST_F(AutomationTest, HandingOverSavesTheWorkbookAndRunsTheViewer) {
  // The template is copied so the fixture stays untouched; the copy's file is where the workbook
  // gets saved.
  fs::copy_file(Fixture("template.xltx"), Path("BRE1.tmp"));
  Workbook& report = app_->AddFromTemplate(Path("BRE1.tmp").string());
  report.Worksheets(1).GetRange("A1").SetFormula("filled");
  const fs::path seen = Path("viewer.txt");
  // The viewer is a shell command that writes its argument, the handed-over file's path, into
  // viewer.txt.
  SetViewerCommand("printf %s >'" + seen.string() + "'");
  // Handing over to the user saves the workbook and starts the viewer.
  app_->SetUserControl(true);
  app_->SetVisible(true);  // nothing changed since: no second save, no second viewer
  EXPECT_EQ(report.FullName(), Path("BRE1.tmp").string());

  auto again = xlsx::Workbook::Open(Path("BRE1.tmp"));
  EXPECT_EQ(again->Sheet(0).Value(1, 1).text, "filled");
  xlsx::ZipReader zip(Path("BRE1.tmp"));
  // The saved package declares an ordinary workbook content type, not a template's.
  EXPECT_NE(zip.Read("[Content_Types].xml").find("spreadsheetml.sheet.main+xml"), std::string::npos);
  // Polls for up to 250 times 20 ms for the viewer's output, so the check does not depend on when
  // the command finishes.
  for (int i = 0; i < 250 && !(fs::exists(seen) && fs::file_size(seen) > 0); ++i) usleep(20000);
  std::ifstream in(seen);
  std::string shown((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(shown, Path("BRE1.tmp").string());
}

// Dates keep their calendar day in a workbook that counts from 1904 and, in the 1900 system,
// before the 29 February 1900 that system counts.
TEST_F(AutomationTest, DatesFollowTheWorkbooksDateSystem) {
  for (const bool date1904 : {false, true}) {
    SCOPED_TRACE(date1904 ? "1904" : "1900");
    {
      // The fixture's workbook part is read so that, for the 1904 case, its 16-character
      // date1904="false" attribute can be swapped for the true form.
      std::string workbook = xlsx::ZipReader(Fixture("template.xlsx")).Read("xl/workbook.xml");
      if (date1904) workbook.replace(workbook.find("date1904=\"false\""), 16, "date1904=\"true\"");
      // The package is rewritten part by part, with only the workbook part replaced; the block
      // scope closes the reader and writer before the file is opened.
      xlsx::ZipReader zip(Fixture("template.xlsx"));
      xlsx::ZipWriter writer(Path("dates.xlsx"));
      for (const std::string& name : zip.Names()) {
        if (name == "xl/workbook.xml")
          writer.Add(name, workbook);
        else
          writer.CopyRaw(zip, name);
      }
      writer.Commit();
    }
    Workbook& book = app_->Open(Path("dates.xlsx").string(), {.read_only = false});
    Worksheet& sheet = book.Worksheets(1);
    const platform::DateTime dec12 = platform::DateTime::FromDate(2026, 12, 12);
    const platform::DateTime jan1_1900 = platform::DateTime::FromDate(1900, 1, 1);
    sheet.GetRange("A30:C30").SetFormulaLocalArray({{Variant(dec12), Variant(jan1_1900), Variant("3/1/1900")}});
    book.Close(true, Path("saved.xlsx").string());
    auto saved = xlsx::Workbook::Open(Path("saved.xlsx"));
    // The 1904 system counts 1462 days fewer than the 1900 system for the same calendar day.
    const double offset = date1904 ? 1462 : 0;
    EXPECT_EQ(saved->Sheet(0).Value(30, 1), xlsx::CellValue::Number(46368 - offset));
    // In the 1900 system 1 January 1900 is serial 1. In the 1904 system the same day is expected
    // at 2 minus 1462, a count that includes no 29 February 1900.
    EXPECT_EQ(saved->Sheet(0).Value(30, 2), xlsx::CellValue::Number(date1904 ? 2 - offset : 1));
    // 1 March 1900 is serial 61 in the 1900 system because that system counts a 29 February 1900.
    EXPECT_EQ(saved->Sheet(0).Value(30, 3), xlsx::CellValue::Number(61 - offset));
    Workbook& again = app_->Open(Path("saved.xlsx").string(), {});
    // Read back as text, the day is the same in both date systems.
    EXPECT_EQ(again.Worksheets(1).GetRange("B30").FormulaLocal(), "1/1/1900");
    // Closed without saving, so the next pass can write saved.xlsx again.
    again.Close(false);
  }
}

}  // namespace
}  // namespace brelix::automation
