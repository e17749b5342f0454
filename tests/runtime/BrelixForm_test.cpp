// Reports in form files: a report using every property reads back and writes out the same
// bytes, the band stream reads into sorted, linked bands, inherited forms store only what
// differs, and malformed band or template data fails with the place and a clear message.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/errors.h"
#include "platform/form_reader.h"
#include "platform/form_writer.h"
#include "runtime/Brelix.h"
#include "runtime/BrelixConsts.h"

using namespace brelix;
using namespace brelix::platform;

namespace {

// Reads the fixture in binary mode so its bytes, line endings included, are compared exactly by
// the round-trip tests; a missing fixture yields an empty string rather than an exception.
std::string ReadFixture(const std::string& name) {
  std::ifstream in(std::string(BRELIX_TEST_FIXTURES) + "/" + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Registers handlers under the names the form's event properties use, so those properties resolve
// when the form is read; the handlers do almost nothing except hand back fixed values.
FormLoadOptions ReportMethods() {
  FormLoadOptions o;
  o.methods.Add<TBrelixCalcExpressionEvent>("ReportCalcQuarter", [](TBrelixBand&, std::string& v) { v = "Q1"; });
  o.methods.Add<TBrelixAfterBuildEvent>("ReportAfterBuild", [](TBrelix&, automation::Worksheet&, int, int) {});
  o.methods.Add<TNotifyEvent>("ReportNotify", [](Component&) {});
  o.methods.Add<TBrelixCheckEofEvent>("ReportDataEof", [](TBrelix&, bool& eof) { eof = true; });
  o.methods.Add<TBrelixFormatCellEvent>("ReportFormatCell", [](TBrelix&, TBrelixBand&, int, int, int,
                                                               automation::Worksheet&, const Variant&) {});
  o.methods.Add<TBrelixGetFieldValueEvent>("ReportGetFieldValue", [](Persistent&, const std::string&, Variant&) {});
  o.methods.Add<TBrelixSetCellValueEvent>("ReportSetCellValue", [](TBrelix&, TBrelixBand&, int, int, int, Variant&) {});
  o.methods.Add<TBrelixGetReportFileName>("ReportGetReportFileName", [](TBrelix&, std::string&) {});
  return o;
}

// The reference dynamic_cast throws std::bad_cast if the component found under that name is not a
// TBrelix.
TBrelix& ReportOf(Component& root, const char* name = "Report") {
  return dynamic_cast<TBrelix&>(*root.FindComponent(name));
}

// Names are collected in index order, so comparing the result also checks how the bands were
// sorted.
std::vector<std::string> DisplayNames(const TBrelixBands& bands) {
  std::vector<std::string> names;
  for (int i = 0; i < bands.Count(); ++i) names.push_back(bands.Items(i).DisplayName());
  return names;
}

// A report form around the given lines of the report object's body.
std::string ReportForm(const std::string& body) {
  return "object M: TDataModule\n  object Report: TBrelix\n" + body + "  end\nend\n";
}

}  // namespace

// Reads the fixture, checks that references, bands and stored data came through, then checks that
// writing it reproduces the file byte for byte.
TEST(ReportForm, AReportUsingEveryPropertyWritesTheSameBytes) {
  std::string text = ReadFixture("full_report.form");
  auto root = LoadFormText(text, "full_report.form", ReportMethods());
  TBrelix& report = ReportOf(*root);
  // The footers come after the data bands in the reverse of their headers' order, and each
  // footer's display name includes its header's abbreviation.
  EXPECT_EQ(DisplayNames(report.Bands()),
            (std::vector<std::string>{"Title", "GroupHeader1", "GroupHeader2", "MasterData", "DetailHeader",
                                      "DetailData", "DetailFooter", "GroupFooter2 - GH2", "GroupFooter1 - GH1",
                                      "Summary"}));
  EXPECT_EQ(report.DataSet(), root->FindComponent("Orders"));
  EXPECT_EQ(report.SubReport(), root->FindComponent("Detail"));
  // The sub-report link shows up on both sides: Detail's master list holds the report that names
  // it as its sub-report.
  EXPECT_EQ(ReportOf(*root, "Detail").MasterList(), std::vector<TBrelix*>{&report});
  // A value with a non-ASCII letter and embedded quotes must survive the string escaping.
  EXPECT_EQ(report.Dictionary().Items(1).ValueAsString(), "Große 'Zahlen'");
  EXPECT_EQ(report.FieldSign(), '$');
  EXPECT_TRUE(report.StoreInDFM());
  EXPECT_EQ(report.Template(), "sales.xlsx");
  EXPECT_EQ(report.StoredTemplate().size(), 10u);
  // Index 2 is GroupHeader2 in the order checked above, which makes the static_cast valid.
  auto& header2 = static_cast<TBrelixGroupHeaderBand&>(report.Bands().Items(2));
  EXPECT_EQ(header2.CalcGroupExpr(), "Q1");
  EXPECT_EQ(WriteForm(*root), text);

  // In the designer, which has none of the program's methods, the events keep their names and
  // nothing runs them.
  FormLoadOptions designing;
  // No methods are registered here, so event names cannot be bound to handlers.
  designing.designing = true;
  auto designed = LoadFormText(text, "full_report.form", designing);
  EXPECT_EQ(ReportOf(*designed).OnGetFieldValue.MethodName(), "ReportGetFieldValue");
  EXPECT_FALSE(ReportOf(*designed).OnGetFieldValue);
  EXPECT_EQ(WriteForm(*designed), text);
}

// The items are listed as A1, A3, A4, A2 with types 0, 2, 6, 1. Sorting by type gives A1, A2, A3,
// A4. The header's FooterBand names a footer that appears earlier in the stream.
TEST(ReportForm, TheBandStreamReadsIntoSortedLinkedBands) {
  auto root = LoadFormText(ReportForm("    Bands.BandCount = 4\n"
                                      "    Bands.GroupHeaderBandCount = 1\n"
                                      "    Bands.GroupFooterBandCount = 1\n"
                                      "    Bands.Items = <\n"
                                      "      item [0]\n        Bands.Range = 'A1:E1'\n        Bands.BandType = 0\n      end\n"
                                      "      item [1]\n        Bands.Range = 'A3:E3'\n        Bands.BandType = 2\n      end\n"
                                      "      item\n        Bands.Range = 'A4:E4'\n        Bands.BandType = 6\n"
                                      "        Bands.GroupID = 1\n      end\n"
                                      "      item\n        Bands.Range = 'A2:E2'\n        Bands.FieldName = 'Country'\n"
                                      "        Bands.FooterBand = 'GroupFooter1'\n        Bands.BandType = 1\n"
                                      "        Bands.GroupID = 1\n      end>\n"),
                           "example.form");
  const TBrelixBands& bands = ReportOf(*root).Bands();
  EXPECT_EQ(DisplayNames(bands),
            (std::vector<std::string>{"Title", "GroupHeader1", "MasterData", "GroupFooter1 - GH1"}));
  const auto& header = static_cast<const TBrelixGroupHeaderBand&>(bands.Items(1));
  EXPECT_EQ(header.FieldName(), "Country");
  // The footer link points at the sorted band at index 3, not at the band's position in the
  // stream.
  EXPECT_EQ(header.Footer(), &bands.Items(3));
  EXPECT_EQ(bands.Items(3).Range(), "A4:E4");
}

// Found by fuzz/form_reader (corpus/form_reader/regress-same-type-bands): bands of one type
// came back from each write and read in the reverse order, so that another one of them was used.
TEST(ReportForm, BandsOfOneTypeKeepTheirOrderThroughWriteAndRead) {
  // Two MasterData bands (type 2) share a type, so only their stream order tells them apart.
  const std::string text = ReportForm(
      "    Bands.BandCount = 3\n"
      "    Bands.Items = <\n"
      "      item\n        Bands.Range = 'A1:E1'\n        Bands.BandType = 2\n      end\n"
      "      item\n        Bands.Range = 'A2:E2'\n        Bands.BandType = 2\n      end\n"
      "      item\n        Bands.Range = 'A3:E3'\n        Bands.BandType = 4\n      end>\n");
  auto root = LoadFormText(text, "example.form");
  const TBrelixBands& bands = ReportOf(*root).Bands();
  ASSERT_EQ(bands.Count(), 3);
  EXPECT_EQ(bands.Items(0).Range(), "A1:E1");
  EXPECT_EQ(bands.Items(1).Range(), "A2:E2");
  // The first band of the type, A1, is the one returned as the non-empty master data band.
  EXPECT_EQ(bands.GetNotEmptyBand(brxbtMasterData), &bands.Items(0));
  const std::string written = WriteForm(*root);
  // A second write after reloading must equal the first; if same-type bands swapped on each read,
  // the two texts would differ.
  EXPECT_EQ(WriteForm(*LoadFormText(written, "example.form")), written);
}

// The ancestor and the descendant are read from the same text, so comparing them finds no
// difference.
TEST(ReportForm, AnInheritedFormThatChangesNothingWritesNoBandsAndNoTemplate) {
  std::string text = ReadFixture("full_report.form");
  auto ancestor = LoadFormText(text, "Sales.form", ReportMethods());
  auto same = LoadFormText(text, "Copy.form", ReportMethods());
  std::string written = WriteForm(*same, ancestor.get());
  EXPECT_EQ(written.find("Bands."), std::string::npos) << written;
  EXPECT_EQ(written.find("XLTemplate"), std::string::npos) << written;

  // A descendant that dropped the stored template stores an empty one, which reads as none.
  ReportOf(*same).FreeStoredTemplate();
  written = WriteForm(*same, ancestor.get());
  // The stored template starts with a 32-bit little-endian length, so four zero bytes mean length
  // 0 and no data.
  EXPECT_NE(written.find("XLTemplate = {\n      00000000}"), std::string::npos) << written;
  // Both forms are written to disk because this read goes through LoadForm on a path; Sales.form
  // sits beside Copy.form.
  auto dir = std::filesystem::temp_directory_path() / "brelix_inherited_report";
  std::filesystem::create_directories(dir);
  // Each temporary ofstream is flushed and closed at the end of its statement, before LoadForm
  // opens the file.
  std::ofstream(dir / "Sales.form") << text;
  std::ofstream(dir / "Copy.form") << written;
  auto reread = LoadForm(dir / "Copy.form", ReportMethods());
  EXPECT_FALSE(ReportOf(*reread).HasStoredTempl());
  // The descendant wrote no bands, so all 10 of them come from the ancestor.
  EXPECT_EQ(ReportOf(*reread).Bands().Count(), 10);
  std::filesystem::remove_all(dir);
}

TEST(ReportForm, StoredValuesDoNotDependOnTheirOrderInTheFile) {
  // Template appears last, yet it does not clear the StoreInDFM and TemplSheet values read before
  // it.
  auto root = LoadFormText(ReportForm("    StoreInDFM = True\n    TemplSheet = 'Data'\n    Template = 'a.xlsx'\n"),
                           "order.form");
  TBrelix& report = ReportOf(*root);
  EXPECT_TRUE(report.StoreInDFM());
  EXPECT_EQ(report.TemplSheet(), "Data");
  EXPECT_EQ(report.Template(), "a.xlsx");
  // Outside loading, setting Template resets StoreInDFM and TemplSheet, as the next two checks
  // show.
  report.SetTemplate("b.xlsx");  // after loading the setter's rules apply again
  EXPECT_FALSE(report.StoreInDFM());
  EXPECT_EQ(report.TemplSheet(), "");
}

TEST(ReportForm, NegativeTemplateLengthReadsAsNoStoredTemplate) {
  // FFFFFFFF read as a signed 32-bit length is -1, and the two bytes after it are ignored rather
  // than reported.
  auto root = LoadFormText(ReportForm("    XLTemplate = {\n      FFFFFFFF0102}\n"), "neg.form");
  EXPECT_FALSE(ReportOf(*root).HasStoredTempl());
}

TEST(ReportForm, MalformedReportsFailWithThePlaceAndTheReason) {
  const std::string band = "      item\n        Bands.Range = 'A1:B1'\n        Bands.BandType = 0\n      end";
  // A line of 0 skips the line check. The detail only has to occur somewhere in the message.
  struct Case {
    std::string text;
    int line;
    std::string detail;
  } cases[] = {
      {ReportForm("    Bands.BandCount = 1\n    Bands.Items = <\n" + band + ">\n").substr(0, 90), 0, "end of file"},
      {ReportForm("  object X: TNoSuchClass\n  end\n"), 3, "unknown class TNoSuchClass"},
      {ReportForm("    Colour = 3\n"), 3, "unknown property Colour"},
      {ReportForm("    Bands.BandCount = 1\n    Bands.Items = <\n      item\n        Band.Range = 'A1'\n      end>\n"), 6,
       "Error reading bands. Unknown property name Band.Range."},
      {ReportForm("    Bands.BandCount = 1\n    Bands.Items = <\n      item\n        Bands.Colour = 1\n      end>\n"), 6,
       "Error reading bands. Unknown property name Bands.Colour."},
      {ReportForm("    Bands.BandCount = 1\n    Bands.Items = <\n" + band + "\n" + band + ">\n"), 9,
       BrelixConsts::MsgBndMoreBand},
      {ReportForm("    Bands.Items = <\n" + band + ">\n"), 4, BrelixConsts::MsgBndMoreBand},
      {ReportForm("    Bands.BandCount = 1\n    Bands.Items = <\n      item\n        Bands.BandType = 9\n      end>\n"), 6,
       "Error reading bands. Wrong band type 9"},
      {ReportForm("    Bands.BandCount = 1\n    Bands.Items = <\n      item\n        Bands.BandType = 1\n      end>\n"), 6,
       "Error reading bands. Wrong band type 1"},
      {ReportForm("    Bands.BandCount = 1\n    Bands.GroupHeaderBandCount = 1\n    Bands.Items = <\n      item\n"
                  "        Bands.FooterBand = 'GroupFooter7'\n        Bands.BandType = 1\n      end>\n"),
       7, BrelixConsts::MsgBnd},
      {ReportForm("    XLTemplate = {\n      0500000001}\n"), 3,
       "Error reading the stored template: its length is 5 bytes, but 1 follow."},
      {ReportForm("    XLTemplate = 'abc'\n"), 3, "expected binary data"},
      {ReportForm("    DataSet = Nowhere\n"), 3, "component Nowhere named by DataSet does not exist"},
      {ReportForm("    OnGetFieldValue = ReportGetFieldValue\n"), 3, "method ReportGetFieldValue"},
      {ReportForm("    Options = [brxoFast]\n"), 3, "no element brxoFast"},
  };
  // Each case must throw EFormFileError. Any other exception escapes the loop and fails the test
  // as uncaught.
  for (const Case& c : cases) {
    // A failed check then prints the whole malformed text.
    SCOPED_TRACE(c.text);
    try {
      LoadFormText(c.text, "bad.form");
      ADD_FAILURE() << "no error";
    } catch (const EFormFileError& e) {
      if (c.line) {
        EXPECT_EQ(e.Pos().line, c.line) << e.what();
      }
      // The first case cuts the text at 90 characters: 22 + 25 + 24 characters for the first three
      // lines, plus 19 of the fourth. That leaves it ending right after "Bands.Items = <", which
      // is why it reports end of file. Band errors point at the offending line: with BandCount = 1
      // that is the second item, and without BandCount it is the first. A group header is refused
      // when no GroupHeaderBandCount is given. For the template, 05000000 announces 5 bytes but
      // only 01 follows.
      EXPECT_NE(std::string(e.what()).find(c.detail), std::string::npos) << e.what();
    }
  }
}

TEST(ReportForm, MaxRowsIsReadWrittenAndCheckedWithItsPlace) {
  // 1048576 is the largest MaxRows accepted.
  auto root = LoadFormText(ReportForm("    MaxRows = 1048576\n"), "big.form");
  EXPECT_EQ(ReportOf(*root).MaxRows(), 1048576);
  EXPECT_NE(WriteForm(*root).find("MaxRows = 1048576"), std::string::npos);
  // A report with the default MaxRows writes no MaxRows line.
  EXPECT_EQ(WriteForm(*LoadFormText(ReportForm(""), "default.form")).find("MaxRows"), std::string::npos);
  try {
    LoadFormText(ReportForm("    MaxRows = 2000000\n"), "huge.form");
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_NE(std::string(e.what()).find("huge.form:3:"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("MaxRows must lie between 1 and 1048576; 2000000 is out of range."),
              std::string::npos)
        << e.what();
  }
}
