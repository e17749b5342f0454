// Report runs from end to end: a template written with the native engine, data in memory, Show,
// and the finished workbook read back (and opened by LibreOffice, which calculates the totals).

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "data/mem_dataset.h"
#include "data/sql_query.h"
#include "data/sqlite_database.h"
#include "platform/component.h"
#include "platform/design_host.h"
#include "platform/locale.h"
#include "platform/signal_cleanup.h"
#include "runtime/Brelix.h"
#include "runtime/BrelixAutomation.h"
#include "runtime/BrelixConsts.h"
#include "runtime/BrelixSpl.h"
#include "tests/support/libreoffice.h"
#include "xlsx/workbook.h"

namespace brelix {
namespace {

namespace fs = std::filesystem;
using data::TMemDataSet;
using platform::DataSet;
using platform::FieldType;
using platform::Variant;

// Cell texts of a template row, from column A.
using TemplateRow = std::vector<std::string>;

// Each test gets its own folder made by mkdtemp, a data module "Sales" owning an in-memory dataset
// Orders with four typed columns, and a TBrelix "Report" reading from it. The raw pointers point
// into the module and stay valid until TearDown resets it.
class ReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = fs::temp_directory_path() / "brelix-report-XXXXXX";
    // mkdtemp replaces the X's in place, so it needs the writable buffer; if no folder could be
    // made, the ASSERT ends the test.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    module_ = std::make_unique<platform::DataModule>();
    module_->SetName("Sales");
    orders_ = &module_->Create<TMemDataSet>("Orders");
    orders_->SetColumns({{"Region", FieldType::String},
                         {"Customer", FieldType::String},
                         {"Qty", FieldType::Integer},
                         {"Amount", FieldType::Float}});
    report_ = &module_->Create<TBrelix>("Report");
    report_->SetDataSet(orders_);
  }
  void TearDown() override {
    module_.reset();
    // The locale is restored here, so a test that switches to de-DE does not change the tests
    // after it.
    platform::SetCurrentLocale("en-US");
    fs::remove_all(dir_);
  }

  fs::path Path(const std::string& name) const { return dir_ / name; }

  // Expects LibreOffice, opening the report, to show each line (its totals calculated) in the
  // sheet's CSV text.
  void ExpectLibreOfficeShows(const fs::path& file, const std::string& sheet, const std::vector<std::string>& lines) {
    // Without LibreOffice this check is skipped without a word; the rest of each test still runs.
    if (!testing::HaveLibreOffice()) return;
    const std::string csv = testing::SheetsAsCsv(file, {sheet}, dir_)[sheet];
    // The appended newline makes an expected line end where a CSV line ends, so "Total A,5,15"
    // cannot match "Total A,5,150".
    for (const std::string& line : lines) EXPECT_NE(csv.find(line + "\n"), std::string::npos) << line << " in\n" << csv;
  }

  // Writes a template workbook: the sheet "Report" with the rows given (from row 1), a merged,
  // 30-point title A1:C1, and a sheet "Notes" that the run must leave alone.
  fs::path WriteTemplate(const std::vector<TemplateRow>& rows, const std::string& name = "template.xlsx") {
    auto book = xlsx::Workbook::Create();
    xlsx::Worksheet& sheet = book->Sheet(0);
    sheet.SetName("Report");
    // Workbook rows and columns are 1-based; empty texts leave their cells unset.
    for (std::size_t r = 0; r < rows.size(); ++r)
      for (std::size_t c = 0; c < rows[r].size(); ++c)
        if (!rows[r][c].empty())
          sheet.SetValue(static_cast<int>(r + 1), static_cast<int>(c + 1), xlsx::CellValue::String(rows[r][c]));
    sheet.Merge({1, 1, 1, 3});
    sheet.SetRowHeight(1, 30);
    sheet.SetStyle(1, 1, book->Styles().WithFont(0, {.size = 14, .bold = true}));
    book->AddSheet("Notes").SetValue(1, 1, xlsx::CellValue::String("untouched"));
    const fs::path file = Path(name);
    book->Save(file);
    return file;
  }

  // The grouped report: a two-row title, a group header by region, the record, the group
  // footer with totals, and the summary.
  void DescribeGroupedReport() {
    // Template rows: 1-2 title, 3 group header, 4 record, 5 group footer, 6 summary. "#COUNT"
    // comes out as a COUNTA formula, as the first report test checks.
    const fs::path file = WriteTemplate({{"Sales by region"},
                                         {"Customer", "Qty", "Amount"},
                                         {"#Region"},
                                         {"#Customer", "#Qty", "#Amount"},
                                         {"Total #Region", "#COUNT(Amount)", "#SUM(Amount)"},
                                         {"Grand total", "", "#SUM(Amount)"}});
    {
      // The workbook lives in its own scope, so it is saved and destroyed before the report reads
      // the file.
      auto book = xlsx::Workbook::Open(file);
      xlsx::Worksheet& sheet = book->Sheet(0);
      // A yellow fill on the group header, "0.00" on the record amount, an italic "0.00" on the
      // footer amount and height 20 for row 3, which the format checks compare later; WithFont
      // builds on the number-format style.
      sheet.SetStyle(3, 1, book->Styles().WithFillColor(0, 0xFFFF00));
      sheet.SetStyle(4, 3, book->Styles().WithNumberFormat(0, "0.00"));
      sheet.SetStyle(5, 3, book->Styles().WithFont(book->Styles().WithNumberFormat(0, "0.00"), {.italic = true}));
      sheet.SetRowHeight(3, 20);
      book->Save(file);
    }
    report_->SetTemplate(file.string());
    TBrelixBands& bands = report_->Bands();
    // AddBand returns the base band; the header and footer are cast to their concrete types for
    // the group field and the SetFooter link that pairs them.
    bands.AddBand(brxbtTitle).SetRange("A1:C2");
    auto& header = static_cast<TBrelixGroupHeaderBand&>(bands.AddBand(brxbtGroupHeader));
    header.SetRange("A3:C3");
    header.SetFieldName("Region");
    bands.AddBand(brxbtMasterData).SetRange("A4:C4");
    auto& footer = static_cast<TBrelixGroupFooterBand&>(bands.AddBand(brxbtGroupFooter));
    footer.SetRange("A5:C5");
    header.SetFooter(&footer);
    bands.AddBand(brxbtSummary).SetRange("A6:C6");
  }

  // Groups A (5 records), B (2) and C (5).
  void FillOrders() {
    // Columns are Region, Customer, Qty and Amount. Group sums: A is 1+2+3+4+5 = 15, B is 10 +
    // 20.5 = 30.5, C is 100+101+102+103+104 = 510, and all together 555.5.
    for (int i = 1; i <= 5; ++i) orders_->AddRow({"A", "a" + std::to_string(i), i, static_cast<double>(i)});
    orders_->AddRow({"B", "b1", 1, 10.0});
    orders_->AddRow({"B", "b2", 2, 20.5});
    for (int i = 0; i < 5; ++i) orders_->AddRow({"C", "c" + std::to_string(i), i, 100.0 + i});
  }

  std::unique_ptr<platform::DataModule> module_;
  TMemDataSet* orders_ = nullptr;
  TBrelix* report_ = nullptr;
  fs::path dir_;
};

std::string Text(const xlsx::Worksheet& sheet, int row, int col) {
  // Numbers go through platform::FormatFloat and every other cell gives its text, so each check
  // compares strings.
  const xlsx::CellValue v = sheet.Value(row, col);
  return v.type == xlsx::CellType::Number ? platform::FormatFloat(v.number) : v.text;
}

TEST_F(ReportTest, GroupedReportHasItsBandsValuesFormulasAndFormats) {
  DescribeGroupedReport();
  FillOrders();
  const fs::path out = Path("out.xlsx");
  report_->Show(out.string());
  EXPECT_EQ(report_->ReportFile(), out.string());

  auto book = xlsx::Workbook::Open(out);
  const xlsx::Worksheet& sheet = book->Sheet(0);
  // Rows: title 1-2; A: header 3, records 4-8, footer 9; B: 10, 11-12, 13; C: 14, 15-19, 20; summary 21.
  EXPECT_EQ(Text(sheet, 1, 1), "Sales by region");
  EXPECT_EQ(Text(sheet, 3, 1), "A");
  EXPECT_EQ(Text(sheet, 10, 1), "B");
  EXPECT_EQ(Text(sheet, 12, 1), "b2");
  EXPECT_EQ(Text(sheet, 12, 3), "20.5");
  EXPECT_EQ(Text(sheet, 13, 1), "Total B");
  // A footer total covers only the record rows of its own group.
  EXPECT_EQ(sheet.Formula(9, 3), "SUM(C4:C8)");
  EXPECT_EQ(sheet.Formula(9, 2), "COUNTA(C4:C8)");
  EXPECT_EQ(sheet.Formula(13, 3), "SUM(C11:C12)");
  EXPECT_EQ(sheet.Formula(20, 3), "SUM(C15:C19)");
  // The summary adds up the three footer cells rather than the record rows.
  EXPECT_EQ(sheet.Formula(21, 3), "SUM(C9,C13,C20)");
  EXPECT_TRUE(sheet.Value(22, 1).type == xlsx::CellType::Empty);

  // Every report row carries the formats and the height of its band's template row (the
  // report workbook is made from the template, so equal formats have equal indexes).
  auto templ = xlsx::Workbook::Open(report_->Template());
  // The template row each report row 1 to 21 comes from, following the row layout above: 1, 2,
  // then per group 3, the records as 4 and 5, and finally 6.
  const std::vector<int> templ_rows = {1, 2, 3, 4, 4, 4, 4, 4, 5, 3, 4, 4, 5, 3, 4, 4, 4, 4, 4, 5, 6};
  for (std::size_t i = 0; i < templ_rows.size(); ++i) {
    const int row = static_cast<int>(i) + 1;
    for (int col = 1; col <= 3; ++col)
      EXPECT_EQ(sheet.Style(row, col), templ->Sheet(0).Style(templ_rows[i], col)) << "row " << row << " col " << col;
    EXPECT_DOUBLE_EQ(sheet.RowHeight(row), templ->Sheet(0).RowHeight(templ_rows[i])) << "row " << row;
  }
  // The formats themselves, the merged title, the other sheet.
  for (int row : {3, 10, 14}) EXPECT_EQ(book->Styles().FillColor(sheet.Style(row, 1)), xlsx::Rgb{0xFFFF00}) << row;
  for (int row : {4, 8, 11, 19}) EXPECT_EQ(book->Styles().NumberFormatCode(sheet.Style(row, 3)), "0.00") << row;
  EXPECT_TRUE(book->Styles().Font(sheet.Style(1, 1)).bold);
  ASSERT_EQ(sheet.MergedRanges().size(), 1u);
  EXPECT_EQ(sheet.MergedRanges()[0], (xlsx::CellRange{1, 1, 1, 3}));
  EXPECT_DOUBLE_EQ(sheet.RowHeight(1), 30);
  EXPECT_EQ(Text(book->Sheet(1), 1, 1), "untouched");

  // The totals LibreOffice calculates are the sums and counts of the data.
  ExpectLibreOfficeShows(out, "Report", {"Total A,5,15", "Total B,2,30.5", "Total C,5,510", "Grand total,,555.5"});
}

TEST_F(ReportTest, GermanReportWritesLocalTextsAndStoresEnglishFormulas) {
  platform::SetCurrentLocale("de-DE");
  DescribeGroupedReport();
  FillOrders();
  const fs::path out = Path("de.xlsx");
  report_->Show(out.string());
  auto book = xlsx::Workbook::Open(out);
  const xlsx::Worksheet& sheet = book->Sheet(0);
  // In de-DE the amount is still stored as the number 20.5, and formulas keep English names and
  // separators.
  EXPECT_EQ(sheet.Value(12, 3), xlsx::CellValue::Number(20.5)) << "\"20,5\" typed in de-DE is a number";
  EXPECT_EQ(sheet.Formula(13, 3), "SUM(C11:C12)");
  EXPECT_EQ(sheet.Formula(21, 3), "SUM(C9,C13,C20)");
  ExpectLibreOfficeShows(out, "Report", {"Total B,2,30.5", "Grand total,,555.5"});
}

TEST_F(ReportTest, GroupValuesCompareWithOrWithoutCase) {
  DescribeGroupedReport();
  orders_->AddRow({"abc", "x", 1, 1.0});
  orders_->AddRow({"ABC", "y", 1, 2.0});
  // The same report is shown twice, changing only how the group header compares values.
  auto& header = static_cast<TBrelixGroupHeaderBand&>(*report_->Bands().GetNotEmptyBand(brxbtGroupHeader));
  for (const bool ignore_case : {true, false}) {
    header.SetCaseInsensitiveCompare(ignore_case);
    const fs::path out = Path(ignore_case ? "insensitive.xlsx" : "sensitive.xlsx");
    report_->Show(out.string());
    auto book = xlsx::Workbook::Open(out);
    std::vector<std::string> rows;
    for (int row = 3; row <= 9; ++row) rows.push_back(Text(book->Sheet(0), row, 1));
    // Ignoring case, "abc" and "ABC" make one group; its header shows the first record's value and
    // its footer the last record's, and the report ends at row 7. Respecting case, each value gets
    // its own header and footer.
    const std::vector<std::string> expected =
        ignore_case ? std::vector<std::string>{"abc", "x", "y", "Total ABC", "Grand total", "", ""}
                    : std::vector<std::string>{"abc", "x", "Total abc", "ABC", "y", "Total ABC", "Grand total"};
    EXPECT_EQ(rows, expected) << ignore_case;
  }
}

TEST_F(ReportTest, EditTemplateHandsTheTemplateToTheViewer) {
  report_->SetTemplate(WriteTemplate({{"#Customer"}}).string());
  // The lower-case sheet name still selects "Notes".
  report_->SetTemplSheet("notes");
  const fs::path seen = Path("viewer.txt");
  // The viewer is a shell command; printf writes the argument it receives, the template path, into
  // the file read below.
  automation::SetViewerCommand("printf %s >'" + seen.string() + "'");
  report_->EditTemplate();
  // Cleared, so later tests never start the command.
  automation::SetViewerCommand({});
  // The file may appear only after EditTemplate returns, so the test polls up to 250 times 20 ms,
  // about 5 seconds.
  for (int i = 0; i < 250 && !(fs::exists(seen) && fs::file_size(seen) > 0); ++i) usleep(20000);
  std::ifstream in(seen);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), report_->Template());
  // The template's active sheet stays 0 although the chosen sheet is "Notes", showing the file was
  // not written.
  EXPECT_EQ(xlsx::Workbook::Open(report_->Template())->ActiveSheet(), 0) << "an unchanged template is not saved";

  report_->SetTemplate(Path("missing.xlsx").string());
  // A template file that does not exist raises EBrelixError.
  EXPECT_THROW(report_->EditTemplate(), EBrelixError);
}

// Inside the designer a failing run shows its message once and returns.
TEST_F(ReportTest, AFailingRunInTheDesignerShowsOneMessage) {
  // The host collects message boxes instead of showing them; the insert and remove notifications
  // are ignored.
  struct Host : platform::DesignHost {
    std::vector<std::string> shown;
    void ShowMessageBox(const std::string& text, platform::MessageBoxKind) override { shown.push_back(text); }
    void ObjectInserted(const platform::Component&, const platform::Persistent&) override {}
    void ObjectRemoved(const platform::Component&, const platform::Persistent&) override {}
  } host;
  // The previous host is restored after the run, so later tests see the usual one.
  platform::DesignHost* previous = platform::SetDesignHost(&host);
  module_->SetDesigning(true);
  report_->SetTemplate(Path("missing.xlsx").string());
  // In design mode the error reaches the host and does not leave Show.
  EXPECT_NO_THROW(report_->Show(Path("out.xlsx").string()));
  platform::SetDesignHost(previous);
  EXPECT_EQ(host.shown, std::vector<std::string>{"File \"" + Path("missing.xlsx").string() + "\" does not exist. "});
  EXPECT_FALSE(fs::exists(Path("out.xlsx")));
}

TEST_F(ReportTest, WithoutAFileNameTheReportStaysInItsWorkingCopy) {
  DescribeGroupedReport();
  FillOrders();
  std::string asked;
  // The handler answers with surrounding blanks and no extension; the folder name in it keeps the
  // file name unique to this test run.
  report_->OnGetReportFileName.Set([&](TBrelix&, std::string& name) { name = "  Sales-" + dir_.filename().string() + " "; });
  report_->Show();
  const fs::path kept = report_->ReportFile();
  // The blanks are trimmed and ".xlsx" is added.
  EXPECT_EQ(kept.filename().string(), "Sales-" + dir_.filename().string() + ".xlsx");
  ASSERT_TRUE(fs::exists(kept));
  auto book = xlsx::Workbook::Open(kept);
  EXPECT_EQ(book->Sheet(0).Formula(21, 3), "SUM(C9,C13,C20)");
  // Removed by hand: TearDown only clears dir_.
  fs::remove(kept);
}

TEST_F(ReportTest, TemplateWithoutBandsIsDescribedFromItsCells) {
  // Record row 3, a blank row 4 and a total row 5; the bands are worked out from the "#" cells.
  report_->SetTemplate(WriteTemplate({{"Orders"}, {"Customer", "Amount"}, {"#Customer", "#Amount"}, {}, {"Total", "#SUM(Amount)"}})
                           .string());
  FillOrders();
  const fs::path out = Path("out.xlsx");
  report_->Show(out.string());
  // Bands found in the template are used for the run only.
  EXPECT_EQ(report_->Bands().Count(), 0) << "bands found in the template do not stay";
  auto book = xlsx::Workbook::Open(out);
  const xlsx::Worksheet& sheet = book->Sheet(0);
  EXPECT_EQ(Text(sheet, 2, 1), "Customer");
  EXPECT_EQ(Text(sheet, 3, 1), "a1");
  // Twelve records fill rows 3 to 14.
  EXPECT_EQ(Text(sheet, 14, 1), "c4");
  // The blank template row stays as row 15, so the summary lands on row 16.
  EXPECT_EQ(sheet.Formula(16, 2), "SUM(B3:B14)") << "the summary runs from the row after the data to the totals";
}

TEST_F(ReportTest, MasterDetailWithTwoGroupLevelsAndAnEmptyDetail) {
  // An empty file is created first, since the database only opens files that already exist.
  std::ofstream(Path("shop.db")).flush();  // the database opens existing files only
  auto& db = module_->Create<data::TSqliteDatabase>("Db");
  db.SetFileName(Path("shop.db").string());
  db.ExecuteScript(
      "create table orders (id integer, region text, customer text, amount real);"
      "insert into orders values (1, 'N', 'abc', 1), (2, 'N', 'ABC', 2), (3, 'S', 'abc', 3);"
      "create table items (order_id integer, item text, price real);"
      "insert into items values (2, 'x', 5), (2, 'y', 7.5);");
  // Makes a TSqlQuery on db with the given SQL, owned by the module.
  auto query = [&](const char* name, const char* sql) -> data::TSqlQuery& {
    auto& q = module_->Create<data::TSqlQuery>(name);
    q.SetDatabase(&db);
    platform::StringList text;
    text.SetText(sql);
    q.SetSQL(text);
    return q;
  };
  auto& master = query("Master", "select id, region as Region, customer as Customer, amount as Amount from orders order by id");
  auto& source = module_->Create<platform::DataSource>("MasterSource");
  source.SetDataSet(&master);
  // ":id" is taken from the current master record through MasterSource, so Items holds the detail
  // rows of one order at a time; the template reads them as "Items.Item".
  query("Items", "select item as Item, price as Price from items where order_id = :id").SetDataSource(&source);
  report_->SetDataSet(&master);

  // Template rows: 1 title, 2 region header, 3 customer header, 4 order, 5-7 detail header, data
  // and footer, 8 customer footer, 9 region footer.
  report_->SetTemplate(WriteTemplate({{"Orders"},
                                      {"#Region"},
                                      {"#Customer"},
                                      {"#Customer", "#Amount"},
                                      {"", "Item", "Price"},
                                      {"", "#Items.Item", "#Items.Price"},
                                      {"", "Items", "#SUM(Items.Price)"},
                                      {"end #Customer"},
                                      {"end #Region"}})
                           .string());
  TBrelixBands& bands = report_->Bands();
  bands.AddBand(brxbtTitle).SetRange("A1:C1");
  auto& outer = static_cast<TBrelixGroupHeaderBand&>(bands.AddBand(brxbtGroupHeader));
  outer.SetRange("A2:C2");
  outer.SetFieldName("Region");
  auto& inner = static_cast<TBrelixGroupHeaderBand&>(bands.AddBand(brxbtGroupHeader));
  inner.SetRange("A3:C3");
  inner.SetFieldName("Customer");
  inner.SetCaseInsensitiveCompare(true);
  bands.AddBand(brxbtMasterData).SetRange("A4:C4");
  bands.AddBand(brxbtDetailHeader).SetRange("A5:C5");
  bands.AddBand(brxbtDetailData).SetRange("A6:C6");
  bands.AddBand(brxbtDetailFooter).SetRange("A7:C7");
  auto& inner_footer = static_cast<TBrelixGroupFooterBand&>(bands.AddBand(brxbtGroupFooter));
  inner_footer.SetRange("A8:C8");
  inner.SetFooter(&inner_footer);
  auto& outer_footer = static_cast<TBrelixGroupFooterBand&>(bands.AddBand(brxbtGroupFooter));
  outer_footer.SetRange("A9:C9");
  outer.SetFooter(&outer_footer);
  report_->Show(Path("out.xlsx").string());

  auto book = xlsx::Workbook::Open(Path("out.xlsx"));
  const xlsx::Worksheet& sheet = book->Sheet(0);
  std::vector<std::string> rows;
  // Columns A and B of rows 1 to 17, joined by "|".
  for (int row = 1; row <= 17; ++row) rows.push_back(Text(sheet, row, 1) + "|" + Text(sheet, row, 2));
  // Order 1 has no items: no detail header or footer. "ABC" continues the group of "abc".
  EXPECT_EQ(rows, (std::vector<std::string>{"Orders|", "N|", "abc|", "abc|1", "ABC|2", "|Item", "|x", "|y", "|Items",
                                            "end ABC|", "end N|", "S|", "abc|", "abc|3", "end abc|", "end S|", "|"}));
  // The detail footer on row 9 sums only the detail rows 7 and 8 above it, 5 + 7.5 = 12.5.
  EXPECT_EQ(sheet.Formula(9, 3), "SUM(C7:C8)");
  ExpectLibreOfficeShows(Path("out.xlsx"), "Report", {",Items,12.5"});
}

TEST_F(ReportTest, SubReportBuildsItsOwnSheetOfTheSameWorkbook) {
  DescribeGroupedReport();
  FillOrders();
  {
    // Adds a "Customers" sheet to the template with a title, a record row and a summary row, used
    // by the sub-report.
    auto book = xlsx::Workbook::Open(report_->Template());
    xlsx::Worksheet& customers = book->AddSheet("Customers");
    customers.SetValue(1, 1, xlsx::CellValue::String("Customers"));
    customers.SetValue(2, 1, xlsx::CellValue::String("#Name"));
    customers.SetValue(2, 2, xlsx::CellValue::String("#Amount"));
    customers.SetValue(3, 2, xlsx::CellValue::String("#SUM(Amount)"));
    book->Save(report_->Template());
  }
  auto& clients = module_->Create<TMemDataSet>("Clients");
  clients.SetColumns({{"Name", FieldType::String}, {"Amount", FieldType::Float}});
  clients.AddRow({"x", 1.5});
  clients.AddRow({"y", 2.0});
  auto& sub = module_->Create<TBrelix>("ClientList");
  sub.SetDataSet(&clients);
  sub.SetTemplSheet("customers");
  sub.Bands().AddBand(brxbtTitle).SetRange("A1:B1");
  sub.Bands().AddBand(brxbtMasterData).SetRange("A2:B2");
  sub.Bands().AddBand(brxbtSummary).SetRange("A3:B3");
  // The sub-report builds its sheet in the same workbook after the main report: Report, Notes,
  // then Customers at index 2.
  report_->SetSubReport(&sub);
  const fs::path out = Path("out.xlsx");
  report_->Show(out.string());

  auto book = xlsx::Workbook::Open(out);
  EXPECT_EQ(book->Sheet(0).Formula(21, 3), "SUM(C9,C13,C20)");
  const xlsx::Worksheet& second = book->Sheet(2);
  EXPECT_EQ(Text(second, 2, 1), "x");
  EXPECT_EQ(Text(second, 3, 1), "y");
  // Records on rows 2-3, so the summary on row 4 sums B2:B3.
  EXPECT_EQ(second.Formula(4, 2), "SUM(B2:B3)");
  EXPECT_EQ(book->ActiveSheet(), 2) << "the last report of the chain is the active sheet";
  ExpectLibreOfficeShows(out, "Customers", {"y,2", ",3.5"});

  // Making a report its own sub-report is refused at once; the two-step cycle below is caught only
  // when Show runs, before the output file exists.
  report_->SetSubReport(&*report_);  // refused: a report is not its own sub-report
  sub.SetSubReport(report_);
  try {
    report_->Show(Path("cycle.xlsx").string());
    ADD_FAILURE();
  } catch (const EBrelixError& e) {
    EXPECT_STREQ(e.Message(), "The sub-report chain of Report comes back to Report. ");
  }
  EXPECT_FALSE(fs::exists(Path("cycle.xlsx")));
  // The chain is cut again, so the fixture ends without a cycle.
  sub.SetSubReport(nullptr);
}

// A one-row record band and a summary: rows 1 .. n records, n + 1 the summary.
class ListReportTest : public ReportTest {
 protected:
  // Template row 1 is the record band and row 2 the summary.
  void DescribeList() {
    report_->SetTemplate(WriteTemplate({{"#Customer", "#Amount"}, {"Total", "#SUM(Amount)"}}).string());
    report_->Bands().AddBand(brxbtMasterData).SetRange("A1:B1");
    report_->Bands().AddBand(brxbtSummary).SetRange("A2:B2");
  }
  // SetRows replaces every row, so a second call sets a fresh count; Amount is i, so the amounts
  // add up to n(n+1)/2.
  void AddOrders(int n) {
    std::vector<TMemDataSet::Row> rows;
    for (int i = 1; i <= n; ++i) rows.push_back({"R", "c" + std::to_string(i), 1, static_cast<double>(i)});
    orders_->SetRows(std::move(rows));
  }
};

TEST_F(ListReportTest, RowsCrossingAFlushAndTheCellEvents) {
  DescribeList();
  AddOrders(4001);
  int formatted = 0;
  std::string text_of_row_4001;
  // The handler may change a value before it is written; row and column are report positions.
  report_->OnSetCellValue.Set([](TBrelix&, TBrelixBand&, int, int row, int col, Variant& value) {
    if (row == 2 && col == 2) value = Variant(0);    // 0 is written as 0
    if (row == 3 && col == 2) value = Variant("");   // an empty text leaves the cell empty
  });
  // Called once for each written cell: 4001 record rows plus the summary, two columns each, 8004
  // calls.
  report_->OnFormatCell.Set([&](TBrelix&, TBrelixBand&, int, int row, int col, automation::Worksheet&, const Variant& v) {
    ++formatted;
    if (row == 4001 && col == 2) text_of_row_4001 = v.AsString();
  });
  int rows_seen = 0, cols_seen = 0;
  // Receives the report's final row and column counts.
  report_->OnAfterBuild.Set([&](TBrelix&, automation::Worksheet&, int rows, int cols) {
    rows_seen = rows;
    cols_seen = cols;
  });
  const fs::path out = Path("out.xlsx");
  report_->Show(out.string());
  EXPECT_EQ(formatted, 4002 * 2);
  EXPECT_EQ(text_of_row_4001, "4001");
  EXPECT_EQ(rows_seen, 4002);
  EXPECT_EQ(cols_seen, 2);

  auto book = xlsx::Workbook::Open(out);
  const xlsx::Worksheet& sheet = book->Sheet(0);
  EXPECT_EQ(sheet.Value(2, 2), xlsx::CellValue::Number(0));
  EXPECT_EQ(sheet.Value(3, 2).type, xlsx::CellType::Empty);
  EXPECT_EQ(Text(sheet, 4000, 1), "c4000");
  EXPECT_EQ(Text(sheet, 4001, 1), "c4001") << "the 4001st row starts the second block";
  // LibreOffice's total is 4001*4002/2 = 8006001, minus the 2 and 3 replaced by 0 and empty,
  // giving 8005996.
  EXPECT_EQ(sheet.Formula(4002, 2), "SUM(B1:B4001)");
  ExpectLibreOfficeShows(out, "Report", {"c4001,4001", "Total,8005996"});
}

TEST_F(ListReportTest, ABandReachingTheLastRowFailsAndLeavesTheTargetAlone) {
  DescribeList();
  AddOrders(65534);  // the records fill rows 1 .. 65534; the summary would reach row 65535
  const fs::path out = Path("out.xlsx");
  // A file already at the target must survive the failed run.
  std::ofstream(out) << "previous report";
  report_->SetOptions({brxoTotalsAsFormula});
  try {
    report_->Show(out.string());
    ADD_FAILURE();
  } catch (const EBrelixError& e) {
    EXPECT_STREQ(e.Message(), "Too many lines in the report. Max available number is 65535. ");
  }
  std::ifstream in(out);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "previous report");
  // After a failure ReportFile names no file.
  EXPECT_TRUE(report_->ReportFile().empty());
}

TEST_F(ListReportTest, TheRowLimitIsTheReportsMaxRowsAndItsMessageNamesIt) {
  DescribeList();
  report_->SetOptions({brxoTotalsAsFormula});
  // With a limit of 101, a summary reaching row 101 fails; with 99 records the summary sits on row
  // 100 and the run succeeds.
  report_->SetMaxRows(101);
  AddOrders(100);  // the summary would reach row 101
  try {
    report_->Show(Path("out.xlsx").string());
    ADD_FAILURE();
  } catch (const EBrelixError& e) {
    EXPECT_STREQ(e.Message(), "Too many lines in the report. Max available number is 101. ");
  }
  AddOrders(99);
  report_->Show(Path("out.xlsx").string());
  EXPECT_EQ(xlsx::Workbook::Open(Path("out.xlsx"))->Sheet(0).Formula(100, 2), "SUM(B1:B99)");
}

// Seven groups of 10,000 records: rows past 65,535 get their formats by copies of earlier report
// rows, and the totals there cover the rows they should.
TEST_F(ReportTest, AReportRaisedPastRow65535KeepsItsFormatsAndTotals) {
  DescribeGroupedReport();
  report_->SetOptions({brxoTotalsAsFormula});
  report_->SetMaxRows(1048576);
  // Each group uses its records plus a header and a footer row: 10002.
  constexpr int kGroups = 7, kRecords = 10000, kGroupRows = kRecords + 2;
  std::vector<TMemDataSet::Row> rows;
  for (int g = 0; g < kGroups; ++g)
    for (int i = 0; i < kRecords; ++i) rows.push_back({"R" + std::to_string(g + 1), "c", 1, 1.5});
  orders_->SetRows(std::move(rows));
  const fs::path out = Path("big.xlsx");
  report_->Show(out.string());

  auto book = xlsx::Workbook::Open(out);
  const xlsx::Worksheet& sheet = book->Sheet(0);
  auto templ = xlsx::Workbook::Open(report_->Template());
  const int last_header = 3 + (kGroups - 1) * kGroupRows;  // 60015
  const int last_footer = last_header + kGroupRows - 1;    // 70016
  const int summary = last_footer + 1;
  EXPECT_EQ(Text(sheet, last_header, 1), "R7");
  EXPECT_EQ(Text(sheet, last_footer, 1), "Total R7");
  // The last group's records are rows 60016 to 70015, and the count sums the same range.
  EXPECT_EQ(sheet.Formula(last_footer, 3), "SUM(C60016:C70015)");
  EXPECT_EQ(sheet.Formula(last_footer, 2), "COUNTA(C60016:C70015)");
  // Footers fall on rows 10004, 10004 + 10002 = 20006, and so on, every 10002 rows up to 70016.
  EXPECT_EQ(sheet.Formula(summary, 3), "SUM(C10004,C20006,C30008,C40010,C50012,C60014,C70016)");
  // Rows on both sides of 65,536 carry their band's formats.
  for (int row : {65534, 65535, 65536, 65537, 70015})
    for (int col = 1; col <= 3; ++col)
      EXPECT_EQ(sheet.Style(row, col), templ->Sheet(0).Style(4, col)) << "row " << row << " col " << col;
  for (int col = 1; col <= 3; ++col) {
    EXPECT_EQ(sheet.Style(last_footer, col), templ->Sheet(0).Style(5, col)) << col;
    EXPECT_EQ(sheet.Style(summary, col), templ->Sheet(0).Style(6, col)) << col;
  }
  EXPECT_TRUE(sheet.Value(summary + 1, 1).type == xlsx::CellType::Empty);
  // Each group adds 10000 * 1.5 = 15000, and seven groups give 105000.
  ExpectLibreOfficeShows(out, "Report", {"Total R7,10000,15000", "Grand total,,105000"});
}

// Band setups that can only give a wrong report are refused before any row is written, naming
// the bands; an empty template sheet says so.
TEST_F(ListReportTest, BandsThatCannotGiveAReportAreRefusedNamingThem) {
  struct Case {
    std::vector<std::pair<TBrelixBandType, std::string>> bands;
    std::string message;
  };
  // Overlapping ranges, column IW (257) past the sheet, row 1048577 past the sheet, a blank range,
  // and a template with no cells at all.
  const Case cases[] = {
      {{{brxbtMasterData, "A1:B1"}, {brxbtSummary, "A1:B2"}},
       "The ranges of bands MasterData (A1:B1) and Summary (A1:B2) overlap. "},
      {{{brxbtMasterData, "A1:IW1"}},
       "Band MasterData, range A1:IW1, lies outside the sheet: a band may use rows 1 to 1048576 and columns 1 to 256. "},
      {{{brxbtMasterData, "A1048577:B1048577"}},
       "Band MasterData, range A1048577:B1048577, lies outside the sheet: a band may use rows 1 to 1048576 and "
       "columns 1 to 256. "},
      {{{brxbtMasterData, " "}}, "No band of report Report has a range. "},
      {{}, "The template sheet \"Report\" is empty: there are no bands to report. "},
  };
  AddOrders(3);
  for (const Case& c : cases) {
    report_->Bands().Clear();
    // The empty case gets a template sheet with no cells.
    report_->SetTemplate(WriteTemplate(c.bands.empty() ? std::vector<TemplateRow>{}
                                                       : std::vector<TemplateRow>{{"#Customer", "#Amount"}})
                             .string());
    for (const auto& [type, range] : c.bands) report_->Bands().AddBand(type).SetRange(range);
    try {
      report_->Show(Path("out.xlsx").string());
      ADD_FAILURE() << c.message;
    } catch (const EBrelixError& e) {
      EXPECT_EQ(std::string(e.Message()), c.message);
    }
    // Every refusal comes before the output file is created.
    EXPECT_FALSE(fs::exists(Path("out.xlsx")));
  }
}

// A value a total cannot add names its record and field; memory running out says what the run
// was doing.
TEST_F(ListReportTest, BadValuesAndMemoryFailuresSayWhereTheyHappened) {
  DescribeList();
  report_->SetOptions({});
  // Amount becomes a text column, so the "n/a" of record 2 cannot be added to the total.
  orders_->SetColumns({{"Region", FieldType::String}, {"Customer", FieldType::String}, {"Qty", FieldType::Integer},
                       {"Amount", FieldType::String}});
  orders_->SetRows({{"R", "a", 1, "1.5"}, {"R", "b", 1, "n/a"}});
  try {
    report_->Show(Path("out.xlsx").string());
    ADD_FAILURE();
  } catch (const EBrelixError& e) {
    // Records are counted from 1, and the message carries the offending text.
    EXPECT_TRUE(std::string(e.Message()).starts_with("Record 2 of Orders, field \"Amount\": ")) << e.Message();
    EXPECT_NE(std::string(e.Message()).find("n/a"), std::string::npos) << e.Message();
  }
  // Each value the field event is asked for now raises bad_alloc; the new "#Extra" cell and the
  // band widened to C1 make the run ask it.
  report_->OnGetFieldValue.Set([](platform::Persistent&, const std::string&, Variant&) { throw std::bad_alloc(); });
  {
    auto book = xlsx::Workbook::Open(report_->Template());
    book->Sheet(0).SetValue(1, 3, xlsx::CellValue::String("#Extra"));
    book->Save(report_->Template());
  }
  report_->Bands().Items(0).SetRange("A1:C1");
  try {
    report_->Show(Path("out.xlsx").string());
    ADD_FAILURE();
  } catch (const EBrelixError& e) {
    // The memory failure leaves Show as an EBrelixError naming the report.
    EXPECT_STREQ(e.Message(), "Out of memory while building report Report. ");
  }
}

// A group header with a blank range still has its footer after every group.
TEST_F(ReportTest, AGroupWhoseHeaderIsBlankKeepsItsFooter) {
  DescribeGroupedReport();
  FillOrders();
  // Every group header range is blanked, so groups have no header rows but keep their footers.
  for (int i = 0; i < report_->Bands().Count(); ++i)
    if (report_->Bands().Items(i).BandType() == brxbtGroupHeader) report_->Bands().Items(i).SetRange("");
  report_->SetOptions({brxoTotalsAsFormula});
  const fs::path out = Path("out.xlsx");
  report_->Show(out.string());
  auto book = xlsx::Workbook::Open(out);
  const xlsx::Worksheet& sheet = book->Sheet(0);
  // Rows: title 1-2; A: records 3-7, footer 8; B: 9-10, 11; C: 12-16, 17; summary 18.
  EXPECT_EQ(Text(sheet, 8, 1), "Total A");
  EXPECT_EQ(sheet.Formula(11, 3), "SUM(C9:C10)");
  EXPECT_EQ(Text(sheet, 17, 1), "Total C");
  EXPECT_EQ(sheet.Formula(18, 3), "SUM(C8,C11,C17)");
}

// The runs below use a temporary folder of their own, to see what a run leaves there.
class TempFolderReportTest : public ListReportTest {
 protected:
  // TMPDIR points at a private folder, so TempFiles lists only what the runs leave behind.
  void SetUp() override {
    ListReportTest::SetUp();
    fs::create_directory(Path("tmp"));
    setenv("TMPDIR", Path("tmp").c_str(), 1);
  }
  void TearDown() override {
    // Unset before the base TearDown deletes the folder it names.
    unsetenv("TMPDIR");
    ListReportTest::TearDown();
  }
  std::vector<std::string> TempFiles() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(Path("tmp"))) names.push_back(e.path().filename().string());
    return names;
  }
};

TEST_F(TempFolderReportTest, StoredTemplateAndWorkingCopyAreGoneAfterASavedReport) {
  DescribeList();
  AddOrders(3);
  // The template is loaded into the stored copy, so the run works from a temporary template file
  // as well.
  report_->LoadStoredTemplateFromFile(report_->Template());
  ASSERT_TRUE(report_->StoreInDFM());
  report_->Show(Path("out.xlsx").string());
  EXPECT_EQ(TempFiles(), std::vector<std::string>{});
  auto book = xlsx::Workbook::Open(Path("out.xlsx"));
  EXPECT_EQ(book->Sheet(0).Formula(4, 2), "SUM(B1:B3)");
}

TEST_F(TempFolderReportTest, AFailedRunKeepsThePartialReportOnlyWhenAskedTo) {
  DescribeList();
  AddOrders(3);
  // A Title band on row 3 whose B3 names a field that neither the data nor an event can answer, so
  // every run fails.
  report_->Bands().AddBand(brxbtTitle).SetRange("A3:B3");
  {
    auto book = xlsx::Workbook::Open(report_->Template());
    book->Sheet(0).SetValue(3, 2, xlsx::CellValue::String("#Nobody"));  // a user field nobody answers
    book->Save(report_->Template());
  }
  for (const bool keep : {false, true}) {
    // brxoVisibleWhenError keeps the partial report of a failed run.
    report_->SetOptions(keep ? TBrelixOptions{brxoVisibleWhenError} : TBrelixOptions{});
    try {
      report_->Show();
      ADD_FAILURE();
    } catch (const EBrelixError& e) {
      EXPECT_STREQ(e.Message(), "Field \"Nobody\" not found in tables. Template cell B3, band Title. ");
    }
    if (keep) {
      ASSERT_FALSE(report_->ReportFile().empty());
      EXPECT_TRUE(fs::exists(report_->ReportFile()));
      // The kept report is the only file in the temporary folder.
      EXPECT_EQ(TempFiles().size(), 1u);
    } else {
      EXPECT_TRUE(report_->ReportFile().empty());
      EXPECT_EQ(TempFiles(), std::vector<std::string>{}) << "nothing is left behind";
    }
  }
  try {
    // ShowOnTemplate with a template that does not exist fails with the "does not exist" message.
    report_->ShowOnTemplate(Path("missing.xlsx").string(), {});
    ADD_FAILURE();
  } catch (const EBrelixError& e) {
    EXPECT_EQ(e.Message(), "File \"" + Path("missing.xlsx").string() + "\" does not exist. ");
  }
}

TEST_F(TempFolderReportTest, ATemplateThatIsNoRegularFileIsRefusedWithoutWaiting) {
  DescribeList();
  AddOrders(1);
  const fs::path fifo = Path("template.fifo");
  // Opening a FIFO for reading would wait for a writer; the run must refuse it at once, as it does
  // /dev/zero and a folder.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const fs::path& templ : {fifo, fs::path("/dev/zero"), Path("tmp")}) {
    try {
      report_->ShowOnTemplate(templ.string(), Path("out.xlsx").string());
      ADD_FAILURE() << templ;
    } catch (const EBrelixError& e) {
      const std::string message = e.Message();
      EXPECT_NE(message.find("Cannot open template \"" + templ.string() + "\""), std::string::npos) << message;
    }
  }
  EXPECT_FALSE(fs::exists(Path("out.xlsx")));
  EXPECT_EQ(TempFiles(), std::vector<std::string>{}) << "no working copy is left";
}

TEST_F(TempFolderReportTest, ARunEndedByASignalLeavesNoFileBehind) {
  DescribeList();
  AddOrders(3);
  report_->LoadStoredTemplateFromFile(report_->Template());  // a temporary template as well
  report_->SetOptions({});
  const fs::path out = Path("out.xlsx");
  std::ofstream(out) << "finished report of an earlier run";
  for (const int signal_number : {SIGINT, SIGTERM}) {
    // Forked, so the signal ends only the child.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // In the child, files under guard are removed when a signal arrives.
      platform::RemoveGuardedFilesOnSignals();
      report_->OnSetCellValue.Set([&](TBrelix&, TBrelixBand&, int, int row, int, Variant&) {
        // The signal is raised while report row 2 is being written.
        if (row == 2) std::raise(signal_number);  // in the middle of the run
      });
      report_->Show(out.string());
      // Reached only if the signal did not end the child; _exit skips the exit handlers copied
      // from the parent.
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The child must have died of that signal rather than exiting.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
    EXPECT_EQ(TempFiles(), std::vector<std::string>{}) << "working copy and temporary template are gone";
    std::ifstream in(out);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "finished report of an earlier run");
  }
}

// A progress display on which the user breaks the run off at once: the close request, then Yes.
class BreakingDisplay : public TBrelixSplDisplay {
 public:
  // Every call does nothing, except that Ask confirms and ProcessMessages asks to close.
  void Show(const TBrelixSplTexts&) override {}
  bool Ask(const std::string&) override { return true; }
  TBrelixSplRequest ProcessMessages() override { return TBrelixSplRequest::Close; }
  void Close() override {}
};

TEST_F(TempFolderReportTest, ARunBrokenOffNeverReplacesTheReportFile) {
  DescribeList();
  AddOrders(10);
  // Show now opens a BreakingDisplay; the previous factory is restored after the run.
  const TBrelixSplDisplayFactory previous =
      SetBrelixSplDisplayFactory([] { return std::make_unique<BreakingDisplay>(); });
  const fs::path out = Path("out.xlsx");
  std::ofstream(out) << "finished report of an earlier run";
  // "out.partial.xlsx" is already taken, so the broken-off report goes to "out.partial-2.xlsx".
  std::ofstream(Path("out.partial.xlsx")) << "an earlier partial report";
  report_->Show(out.string());
  SetBrelixSplDisplayFactory(previous);

  std::ifstream in(out);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "finished report of an earlier run");
  EXPECT_EQ(report_->ReportFile(), Path("out.partial-2.xlsx").string()) << "a new file beside it";
  // The broken-off report is still a workbook that opens.
  EXPECT_NO_THROW(xlsx::Workbook::Open(report_->ReportFile()));
  EXPECT_EQ(TempFiles(), std::vector<std::string>{}) << "no working copy is left";
}

// Without a DataSet the records come from the data events; values from the dictionary and the
// field event.
TEST_F(ReportTest, DataEventsDictionaryAndFieldEventWithoutADataSet) {
  report_->SetDataSet(nullptr);
  report_->SetTemplate(WriteTemplate({{"#Company"}, {"#Name", "#Qty"}, {"Total", "#SUM(Qty)"}}).string());
  report_->Bands().AddBand(brxbtTitle).SetRange("A1:B1");
  report_->Bands().AddBand(brxbtMasterData).SetRange("A2:B2");
  report_->Bands().AddBand(brxbtSummary).SetRange("A3:B3");
  // The dictionary field "company" answers the template's "#Company"; the event is never asked for
  // it.
  TBrelixField& company = report_->Dictionary().Add();
  company.SetFieldName("company");
  company.SetValueAsString("ACME");
  const std::vector<std::pair<std::string, int>> records = {{"x", 2}, {"y", 4}, {"z", 9}};
  std::size_t at = 0;
  std::vector<std::string> asked;
  // The events move an index over records: first resets it, next and prior step it, and eof is
  // true once it passes the last record.
  report_->OnDataFirst.Set([&](platform::Component&) { at = 0; });
  report_->OnDataNext.Set([&](platform::Component&) { ++at; });
  report_->OnDataPrior.Set([&](platform::Component&) { --at; });
  report_->OnDataEof.Set([&](TBrelix&, bool& eof) { eof = at >= records.size(); });
  report_->OnGetFieldValue.Set([&](platform::Persistent&, const std::string& name, Variant& value) {
    asked.push_back(name);
    // Values come from the record at the current index.
    if (name == "Name") value = records[at].first;
    if (name == "Qty") value = records[at].second;
  });
  bool before = false;
  report_->OnBeforeBuild.Set([&](platform::Component&) { before = true; });
  report_->Show(Path("out.xlsx").string());
  EXPECT_TRUE(before);
  EXPECT_EQ(std::count(asked.begin(), asked.end(), "Company"), 0) << "the dictionary answers first";

  auto book = xlsx::Workbook::Open(Path("out.xlsx"));
  const xlsx::Worksheet& sheet = book->Sheet(0);
  EXPECT_EQ(Text(sheet, 1, 1), "ACME");
  EXPECT_EQ(Text(sheet, 4, 1), "z");
  EXPECT_EQ(Text(sheet, 4, 2), "9");
  // The records fill rows 2 to 4, and LibreOffice's total is 2 + 4 + 9 = 15.
  EXPECT_EQ(sheet.Formula(5, 2), "SUM(B2:B4)") << "a total over a user field sums the record rows " << Text(sheet, 5, 2);

  ExpectLibreOfficeShows(Path("out.xlsx"), "Report", {"Total,15"});

  // Without OnDataPrior there are no records: only the title and the summary.
  report_->OnDataPrior = {};
  // Without OnDataPrior no record is reported, so the summary follows the title on row 2.
  report_->Show(Path("empty.xlsx").string());
  auto empty = xlsx::Workbook::Open(Path("empty.xlsx"));
  EXPECT_EQ(Text(empty->Sheet(0), 2, 1), "Total");
}

}  // namespace
}  // namespace brelix
