// The brelix command run as a user runs it: exit status, standard output and standard error.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <cmath>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/form_reader.h"
#include "data/sqlite_database.h"
#include "cli/output_format.h"
#include "runtime/Brelix.h"
#include "tests/support/libreoffice.h"
#include "tests/xlsx/xlsx_test_support.h"
#include "xlsx/workbook.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A folder of its own for each test, removed afterwards.
class BrelixCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("brelix-cli-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path Write(const std::string& name, const std::string& text) {
    fs::path file = folder_ / name;
    std::ofstream(file, std::ios::binary) << text;
    return file;
  }

  // Runs the command with the arguments in the test's folder, standard input empty; env, when
  // given, replaces the environment.
  Outcome Run(const std::vector<std::string>& args, const std::vector<std::string>* env = nullptr) {
    fs::path out = folder_ / ".stdout";
    fs::path err = folder_ / ".stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> argv_text{BRELIX_COMMAND};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    fs::path cwd = fs::current_path();
    fs::current_path(folder_);
    pid_t pid = -1;
    std::vector<std::string> env_text = env != nullptr ? *env : std::vector<std::string>();
    std::vector<char*> envp;
    for (std::string& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    int spawned = posix_spawn(&pid, BRELIX_COMMAND, &actions, nullptr, argv.data(), env ? envp.data() : environ);
    fs::current_path(cwd);
    posix_spawn_file_actions_destroy(&actions);
    Outcome o;
    if (spawned != 0) {
      ADD_FAILURE() << "cannot start " << BRELIX_COMMAND;
      return o;
    }
    int wait_status = 0;
    waitpid(pid, &wait_status, 0);
    o.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    o.out = ReadAll(out);
    o.err = ReadAll(err);
    return o;
  }

  // A form with a report chain Report -> Detail and a report of its own, Other.
  fs::path ChainForm() {
    return Write("chain.form",
                 "object M: TDataModule\n"
                 "  object Detail: TBrelix\n    Template = 'detail.xlsx'\n  end\n"
                 "  object Report: TBrelix\n    SubReport = Detail\n    Template = 'missing.xlsx'\n  end\n"
                 "  object Other: TBrelix\n  end\n"
                 "end\n");
  }

  // A form in forms/ over a CSV file in forms/data/, whose report Report (template missing) has
  // the sub-report Detail on a template of its own. Returns the form's name relative to the folder.
  std::string OrdersForm() {
    fs::create_directories(folder_ / "forms" / "data");
    Write("forms/data/orders.csv", "OrderNo,Customer\n1001,Oderblick GmbH\n");
    Write("forms/detail.xlsx", "the sub-report's template");
    Write("forms/orders.form",
          "object M: TDataModule\n"
          "  object Orders: TCsvDataSet\n    FileName = 'data/orders.csv'\n  end\n"
          "  object Detail: TBrelix\n    Template = 'detail.xlsx'\n  end\n"
          "  object Report: TBrelix\n    DataSet = Orders\n    SubReport = Detail\n    Template = 'orders.xlsx'\n"
          "  end\n"
          "end\n");
    return "forms/orders.form";
  }

  fs::path folder_;
};

TEST_F(BrelixCommand, HelpExplainsTheCommandAndItsOptions) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"}, {"help"}}) {
    Outcome top = Run(args);
    EXPECT_EQ(top.status, 0);
    for (const char* word : {"run", "help", "--version", "Exit status"})
      EXPECT_NE(top.out.find(word), std::string::npos) << word << " in\n" << top.out;
  }
  for (const std::vector<std::string>& args : {std::vector<std::string>{"run", "--help"}, {"help", "run"}}) {
    Outcome run = Run(args);
    EXPECT_EQ(run.status, 0);
    for (const char* word : {"FORM", "--report", "-o", ".pdf", ".csv", "--locale", "--set", "NAME=VALUE", "--param",
                             "--max-rows", "1048576", "--no-progress", "Ctrl-C", "Exit status"})
      EXPECT_NE(run.out.find(word), std::string::npos) << word << " in\n" << run.out;
  }
  Outcome version = Run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_TRUE(version.out.starts_with("brelix ")) << version.out;
}

TEST_F(BrelixCommand, BadUsageExitsWithTwoNamingWhatWasWrong) {
  std::string form = ChainForm().string();
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> named;  // texts the message must hold
  };
  const Case cases[] = {
      {{}, {"subcommand"}},
      {{"runn", form}, {"unknown command runn", "run, help"}},
      {{"help", "walk"}, {"unknown command walk"}},
      {{"run"}, {"FORM"}},
      {{"run", "nowhere.form"}, {"nowhere.form"}},
      {{"run", form, "--colour"}, {"unknown option --colour"}},
      {{"run", form, "other.form"}, {"unexpected argument other.form"}},
      {{"run", form, "--set", "Title"}, {"--set Title", "NAME=VALUE"}},
      {{"run", form, "--set", "=Sales"}, {"--set =Sales"}},
      {{"run", form, "--param", " =1"}, {"--param  =1", "NAME=VALUE"}},
      {{"run", form, "--param", "year=2026"}, {"--param year=2026", "no query", ":year"}},
      {{"run", form, "--max-rows", "0"}, {"--max-rows", "1048576"}},
      {{"run", form, "--max-rows", "1048577"}, {"--max-rows", "1048576"}},
      {{"run", form, "-o", "report.txt"}, {"-o report.txt", "cannot write .txt", ".xlsx, .xlsm, .pdf, .ods, .csv"}},
      {{"run", form, "-o", "report"}, {"-o report", "no extension", ".xlsx, .xlsm, .pdf, .ods, .csv"}},
      {{"run", form, "--report", "Summary"}, {"no report named Summary", "Detail, Report, Other"}},
      {{"run", form, "--locale", "xx-YY"}, {"--locale", "xx-YY"}},
  };
  for (const Case& c : cases) {
    Outcome o = Run(c.args);
    std::string trace = ::testing::PrintToString(c.args) + "\n" + o.err;
    EXPECT_EQ(o.status, 2) << trace;
    EXPECT_EQ(o.out, "") << trace;
    for (const std::string& text : c.named) EXPECT_NE(o.err.find(text), std::string::npos) << text << " in " << trace;
  }
}

TEST_F(BrelixCommand, AFormWithoutAFreeReportIsBadUsage) {
  struct Case {
    std::string body;
    const char* named;
  };
  const Case cases[] = {
      {"", "holds no report"},
      {"  object A: TBrelix\n    SubReport = B\n  end\n  object B: TBrelix\n    SubReport = A\n  end\n", "--report"},
  };
  for (const Case& c : cases) {
    fs::path form = Write("reports.form", "object M: TDataModule\n" + c.body + "end\n");
    Outcome o = Run({"run", form.string()});
    EXPECT_EQ(o.status, 2) << o.err;
    EXPECT_NE(o.err.find(c.named), std::string::npos) << o.err;
  }
}

// What the report's own run says about the form, in this process: the command must say the same.
std::string InProcessFailure(const fs::path& form, const std::string& report_name) {
  brelix::platform::SetProgramFolder(form.parent_path());
  std::unique_ptr<brelix::platform::Component> root = brelix::platform::LoadForm(form);
  auto& report = dynamic_cast<brelix::TBrelix&>(*root->FindComponent(report_name));
  std::string message;
  try {
    report.Show();
  } catch (const brelix::platform::Exception& e) {
    message = e.what();
  }
  brelix::platform::SetProgramFolder({});
  return message;
}

TEST_F(BrelixCommand, AFailedRunExitsWithOneAndTheRunsOwnMessage) {
  // Both reports name templates that do not exist, so the message tells which report ran: by
  // default the one that is no other's sub-report, else the one named (in any case).
  fs::path form = ChainForm();
  struct Case {
    std::vector<std::string> args;
    const char* report;
  };
  const Case cases[] = {{{}, "Report"}, {{"--report", "detail"}, "Detail"}};
  for (const Case& c : cases) {
    std::string message = InProcessFailure(form, c.report);
    ASSERT_NE(message, "");
    std::vector<std::string> args{"run", form.string(), "--no-progress"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Outcome o = Run(args);
    EXPECT_EQ(o.status, 1) << c.report;
    EXPECT_EQ(o.out, "") << c.report;
    EXPECT_EQ(o.err.substr(0, message.size() + 1), message + "\n") << c.report;
  }
}

TEST_F(BrelixCommand, AnOutputNamedLikeAnInputFileInAnotherFolderIsNotRefused) {
  // The form's names resolve against its folder, -o against the current one: these are other files
  // than the form's, so the run starts, and fails on the report's missing template.
  const std::string form = OrdersForm();
  Write("orders.csv", "another file");
  for (const char* output : {"data/orders.csv", "orders.csv", "detail.xlsx"}) {
    Outcome o = Run({"run", form, "-o", output, "--no-progress"});
    EXPECT_EQ(o.status, 1) << output << "\n" << o.err;
    EXPECT_NE(o.err.find("orders.xlsx"), std::string::npos) << output << "\n" << o.err;
  }
  // A name like the form's is refused for its extension only, never taken for the form itself.
  Outcome o = Run({"run", form, "-o", "orders.form", "--no-progress"});
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err.find("the form file"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("cannot write .form files"), std::string::npos) << o.err;
}

TEST_F(BrelixCommand, AFormThatCannotBeReadFailsWithItsPlace) {
  fs::path form = Write("broken.form", "object M: TDataModule\n  object R: TNoSuchClass\n  end\nend\n");
  Outcome o = Run({"run", form.string()});
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("broken.form:2:"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("TNoSuchClass"), std::string::npos) << o.err;
}

// The sample report of examples/sales, laid out as in the source tree: the form and its template
// in examples/sales, the database built from its SQL in build/.
class SampleReport : public BrelixCommand {
 protected:
  void SetUp() override {
    BrelixCommand::SetUp();
    const fs::path examples = fs::path(BRELIX_EXAMPLES) / "sales";
    fs::create_directories(folder_ / "examples" / "sales");
    fs::create_directories(folder_ / "build");
    for (const char* name : {"sales.form", "sales.xlsx"})
      fs::copy_file(examples / name, folder_ / "examples" / "sales" / name);
    const fs::path db = Write("build/sales.db", "");  // an empty file is an empty database
    brelix::data::TSqliteDatabase database;
    database.SetFileName(db.string());
    database.ExecuteScript(ReadAll(examples / "sales.sql"));
  }
};

// Without -o the report goes to the current folder, named after form and report, never over a
// file that is there.
TEST_F(SampleReport, WithoutAnOutputFileTheReportIsANewFileInTheCurrentFolder) {
  Write("sales-Report.xlsx", "a file of the user's");
  Outcome o = Run({"run", "examples/sales/sales.form", "--set", "Title=Sales, first half", "--no-progress"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.out, (folder_ / "sales-Report-2.xlsx").string() + "\n");
  EXPECT_EQ(ReadAll(folder_ / "sales-Report.xlsx"), "a file of the user's");

  auto book = brelix::xlsx::Workbook::Open(folder_ / "sales-Report-2.xlsx");
  const brelix::xlsx::Worksheet& sheet = book->Sheet(0);
  // --set replaced the dictionary's title; the first group and its first order follow.
  EXPECT_EQ(sheet.Value(1, 1).text, "Sales, first half");
  EXPECT_EQ(sheet.Value(3, 1).text, "East");
  EXPECT_EQ(sheet.Value(3, 4).text, "Lena Ortmann");
  EXPECT_EQ(sheet.Value(4, 1).text, "Order 1001");

  // A failed run leaves no file behind under the name it would have had.
  fs::remove(folder_ / "build" / "sales.db");
  Outcome failed = Run({"run", "examples/sales/sales.form", "--no-progress"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.out, "");
  EXPECT_FALSE(fs::exists(folder_ / "sales-Report-3.xlsx"));
}

// Each format the command converts to, read back: the PDF's text, the ODS cells as LibreOffice
// reads them, the CSV of the report sheet. The converted file is the only file written.
TEST_F(SampleReport, ConvertsToPdfOdsAndCsvWithLibreOffice) {
  if (!brelix::testing::HaveLibreOffice()) GTEST_SKIP() << "LibreOffice is not installed";
  fs::create_directories(folder_ / "out");
  {
    Outcome o = Run({"run", "examples/sales/sales.form", "-o", "out/report.pdf", "--no-progress"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out + o.err, "");
    EXPECT_EQ(ReadAll(folder_ / "out" / "report.pdf").substr(0, 5), "%PDF-");
    const fs::path text = folder_ / "report.txt";
    ASSERT_EQ(std::system(("pdftotext -layout '" + (folder_ / "out" / "report.pdf").string() + "' '" +
                           text.string() + "'").c_str()),
              0)
        << "pdftotext (poppler-utils) reads the PDF";
    const std::string pdf = ReadAll(text);
    // Totals as the cells show them, and a record's five columns on one line: the page is one
    // sheet wide.
    for (const char* word : {"Total East", "2,258.10", "Grand total", "18,230.00"})
      EXPECT_NE(pdf.find(word), std::string::npos) << word << " in\n" << pdf;
    const std::size_t line = pdf.find("Order 1001");
    ASSERT_NE(line, std::string::npos) << pdf;
    const std::string first = pdf.substr(line, pdf.find('\n', line) - line);
    EXPECT_NE(first.find("Jan 2026"), std::string::npos) << first;
  }
  {
    Outcome o = Run({"run", "examples/sales/sales.form", "-o", "out/report.ods", "--no-progress"});
    ASSERT_EQ(o.status, 0) << o.err;
    fs::create_directories(folder_ / "lo");
    const std::string csv =
        brelix::testing::SheetsAsCsv(folder_ / "out" / "report.ods", {"Report"}, folder_ / "lo")["Report"];
    for (const char* line : {"Total East,6,,,2258.1", "Grand total,25,,,18230"})
      EXPECT_NE(csv.find(line), std::string::npos) << line << " in\n" << csv;
  }
  {
    // With --recalc LibreOffice calculates the workbook before it converts it: two runs of it.
    Outcome o = Run({"run", "examples/sales/sales.form", "-o", "out/report.csv", "--recalc", "--no-progress"});
    ASSERT_EQ(o.status, 0) << o.err;
    const std::string csv = ReadAll(folder_ / "out" / "report.csv");
    EXPECT_TRUE(csv.starts_with("Sales 2026,")) << csv;
    for (const char* line : {"Order 1001,Oderblick GmbH,,01/05/2026,", "Total East,6,,,2258.1", "Grand total,25,,,18230"})
      EXPECT_NE(csv.find(line), std::string::npos) << line << " in\n" << csv;
  }
  std::vector<std::string> written;
  for (const fs::directory_entry& e : fs::directory_iterator(folder_ / "out")) written.push_back(e.path().filename());
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, (std::vector<std::string>{"report.csv", "report.ods", "report.pdf"}));
}

// A folder where a file belongs says it is a folder.
TEST_F(SampleReport, AFolderNamedAsAFileIsRefusedSayingSo) {
  fs::create_directories(folder_ / "out.xlsx");
  Outcome output = Run({"run", "examples/sales/sales.form", "-o", "out.xlsx", "--no-progress"});
  EXPECT_EQ(output.status, 2);
  EXPECT_EQ(output.err, "brelix: -o out.xlsx is a folder; name a file\n");
  fs::remove(folder_ / "build" / "sales.db");
  fs::create_directories(folder_ / "build" / "sales.db");
  Outcome db = Run({"run", "examples/sales/sales.form", "-o", "report.xlsx", "--no-progress"});
  EXPECT_EQ(db.status, 2);
  EXPECT_EQ(db.err, "brelix: the database file of Db, " + (folder_ / "build" / "sales.db").string() +
                        ", is a folder, not a file\n");
}

TEST_F(SampleReport, AConverterThatIsNotInstalledIsRefusedSayingWhatToInstall) {
  const std::vector<std::string> env{"PATH=" + (folder_ / "bin").string(), "LANG=C"};
  for (const char* output : {"report.pdf", "report.csv"}) {
    Outcome o = Run({"run", "examples/sales/sales.form", "-o", output, "--no-progress"}, &env);
    EXPECT_EQ(o.status, 2) << o.err;
    EXPECT_NE(o.err.find("LibreOffice"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("install the package libreoffice-calc-nogui"), std::string::npos) << o.err;
    EXPECT_FALSE(fs::exists(folder_ / output));
  }
  // The workbook itself needs no converter.
  Outcome o = Run({"run", "examples/sales/sales.form", "-o", "report.xlsx", "--no-progress"}, &env);
  EXPECT_EQ(o.status, 0) << o.err;
}

// A template holding macros gives a macro-enabled workbook: .xlsm by default and for -o, and
// an -o that says otherwise is refused before the run; a template without refuses .xlsm.
TEST_F(SampleReport, ATemplateWithMacrosGivesAnXlsmReport) {
  Outcome plain = Run({"run", "examples/sales/sales.form", "-o", "report.xlsm", "--no-progress"});
  EXPECT_EQ(plain.status, 2);
  EXPECT_NE(plain.err.find("holds no macros"), std::string::npos) << plain.err;

  using brelix::xlsx::testing::Parts;
  const fs::path templ = folder_ / "examples" / "sales" / "sales.xlsx";
  auto parts = Parts(templ);
  std::string rels = parts.at("xl/_rels/workbook.xml.rels");
  rels.insert(rels.find("</Relationships>"),
              "<Relationship Id=\"rId99\" Type=\"http://schemas.microsoft.com/office/2006/relationships/vbaProject\" "
              "Target=\"vbaProject.bin\"/>");
  std::string types = parts.at("[Content_Types].xml");
  types.insert(types.find("<Default "), "<Default Extension=\"bin\" ContentType=\"application/vnd.ms-office.vbaProject\"/>");
  const std::string sheet_type = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml";
  types.replace(types.find(sheet_type), sheet_type.size(), std::string(brelix::xlsx::workbook_type::kMacroWorkbook));
  brelix::xlsx::testing::Repack(templ, folder_ / "macros.xlsx",
                                {{"xl/_rels/workbook.xml.rels", rels}, {"[Content_Types].xml", types},
                                 {"xl/vbaProject.bin", "project"}});
  fs::rename(folder_ / "macros.xlsx", templ);

  Outcome refused = Run({"run", "examples/sales/sales.form", "-o", "report.xlsx", "--no-progress"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("holds macros"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find(".xlsm"), std::string::npos) << refused.err;
  EXPECT_FALSE(fs::exists(folder_ / "report.xlsx"));

  for (const std::vector<std::string>& extra : {std::vector<std::string>{"-o", "report.xlsm"}, {}}) {
    std::vector<std::string> args{"run", "examples/sales/sales.form", "--no-progress"};
    args.insert(args.end(), extra.begin(), extra.end());
    Outcome o = Run(args);
    ASSERT_EQ(o.status, 0) << o.err;
    const fs::path report = folder_ / (extra.empty() ? "sales-Report.xlsm" : "report.xlsm");
    if (extra.empty()) {
      EXPECT_EQ(o.out, report.string() + "\n");
    }
    const auto saved = Parts(report);
    EXPECT_EQ(saved.at("xl/vbaProject.bin"), "project") << report;
    EXPECT_NE(saved.at("[Content_Types].xml").find(std::string(brelix::xlsx::workbook_type::kMacroWorkbook)),
              std::string::npos);
  }
}

TEST_F(SampleReport, SavesTheReportWithItsTotalsToTheFileGiven) {
  Outcome o = Run({"run", "examples/sales/sales.form", "-o", "sales-report.xlsx", "--locale", "de-DE"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "");
  const fs::path report = folder_ / "sales-report.xlsx";
  ASSERT_TRUE(fs::exists(report));
  // Totals are live formulas, which LibreOffice computes.
  auto book = brelix::xlsx::Workbook::Open(report);
  EXPECT_EQ(book->Sheet(0).Formula(8, 5), "SUM(E6:E7)");
  if (!brelix::testing::HaveLibreOffice()) GTEST_SKIP() << "LibreOffice is not installed";
  fs::create_directories(folder_ / "lo");
  const std::string csv = brelix::testing::SheetsAsCsv(report, {"Report"}, folder_ / "lo")["Report"];
  for (const char* line : {"Order 1001,Oderblick GmbH,,01/05/2026,", ",,,Order total,109.3", "Total East,6,,,2258.1",
                           "Grand total,25,,,18230"})
    EXPECT_NE(csv.find(line), std::string::npos) << line << " in\n" << csv;

  // Every total carries its result for readers that do not calculate: the one LibreOffice
  // calculates from a copy of the report without results.
  std::map<std::string, std::optional<std::string>> bare_parts;
  for (const auto& [name, xml] : brelix::xlsx::testing::Parts(report))
    if (name.starts_with("xl/worksheets/"))
      bare_parts[name] = std::regex_replace(xml, std::regex("(</f>|<f [^>]*/>)<v>[^<]*</v>"), "$1");
  const fs::path bare = folder_ / "bare.xlsx", calculated = folder_ / "calculated.xlsx";
  brelix::xlsx::testing::Repack(report, bare, bare_parts);
  ASSERT_EQ(brelix::xlsx::Workbook::Open(bare)->Sheet(0).Value(8, 5), brelix::xlsx::CellValue{});
  brelix::cli::ConvertWorkbook(*brelix::cli::FindConverter(), bare, {".xlsx", "workbook", "xlsx:Calc MS Excel 2007 XML"},
                               1, calculated);
  auto theirs = brelix::xlsx::Workbook::Open(calculated);
  const brelix::xlsx::Worksheet& ours_sheet = book->Sheet(0);
  const brelix::xlsx::Worksheet& their_sheet = theirs->Sheet(0);
  int totals = 0;
  ours_sheet.VisitCells(*ours_sheet.UsedRange(), [&](int row, int col) {
    if (!ours_sheet.HasFormula(row, col)) return;
    ++totals;
    const auto mine = ours_sheet.Value(row, col), lo = their_sheet.Value(row, col);
    ASSERT_EQ(mine.type, brelix::xlsx::CellType::Number) << row << "," << col;
    EXPECT_NEAR(mine.number, lo.number, 1e-9 * std::max(1.0, std::abs(lo.number))) << row << "," << col;
  });
  EXPECT_GT(totals, 20);
}

TEST_F(SampleReport, AMissingDatabaseFailsNamingItAndTheKeptPartialReport) {
  fs::remove(folder_ / "build" / "sales.db");
  Outcome o = Run({"run", "examples/sales/sales.form", "-o", "sales-report.xlsx"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_NE(o.err.find((folder_ / "build" / "sales.db").string()), std::string::npos) << o.err;
  const std::string kept = "partial report kept in ";
  std::size_t at = o.err.find(kept);
  ASSERT_NE(at, std::string::npos) << o.err;
  const fs::path partial = o.err.substr(at + kept.size(), o.err.find('\n', at) - at - kept.size());
  EXPECT_TRUE(fs::exists(partial)) << partial;
  fs::remove(partial);
}

// -o reaching the form, a template, the database or a CSV file, by its name, another spelling, a
// symlink or a hard link, is refused before the run starts: the file keeps its bytes.
TEST_F(SampleReport, AnOutputFileThatIsAnInputFileIsRefusedAndLeftAsItWas) {
  fs::create_symlink("examples/sales/sales.xlsx", folder_ / "latest.xlsx");
  fs::create_hard_link(folder_ / "build" / "sales.db", folder_ / "sales-copy.db");

  const std::string sales = "examples/sales/sales.form";
  const std::string orders = OrdersForm();
  const std::string sales_template = "examples/sales/sales.xlsx";
  struct Case {
    std::string form;
    std::string output;  // as given to -o
    std::string file;    // the input file it reaches
    const char* what;
  };
  const Case cases[] = {
      {sales, sales, sales, "the form file"},
      {sales, sales_template, sales_template, "the template of report Report"},
      {sales, "./build/../examples/sales/sales.xlsx", sales_template, "the template of report Report"},
      {sales, "latest.xlsx", sales_template, "the template of report Report"},
      {sales, "build/sales.db", "build/sales.db", "the database file of Db"},
      {sales, "sales-copy.db", "build/sales.db", "the database file of Db"},
      {orders, "forms/data/orders.csv", "forms/data/orders.csv", "the CSV file of Orders"},
      {orders, "forms/detail.xlsx", "forms/detail.xlsx", "the template of sub-report Detail"},
  };
  for (const Case& c : cases) {
    const std::string before = ReadAll(folder_ / c.file);
    ASSERT_FALSE(before.empty()) << c.file;
    Outcome o = Run({"run", c.form, "-o", c.output, "--no-progress"});
    EXPECT_EQ(o.status, 2) << c.output << "\n" << o.err;
    EXPECT_EQ(o.out, "") << c.output;
    EXPECT_EQ(o.err, "brelix: -o " + c.output + " is " + c.what + "; choose another output file\n");
    EXPECT_TRUE(ReadAll(folder_ / c.file) == before) << c.file << " changed by -o " << c.output;
  }
}

// A SQLite database of numbered records and a form listing those up to :last (and of :code,
// unless it is empty), with a total.
class NumberedReport : public BrelixCommand {
 protected:
  void SetUp() override {
    BrelixCommand::SetUp();
    brelix::data::TSqliteDatabase database;
    database.SetFileName(Write("numbers.db", "").string());
    database.ExecuteScript(
        "create table numbers(n integer, amount real, code text);"
        "with recursive c(i) as (select 1 union all select i + 1 from c where i < 70000)"
        "  insert into numbers select i, i * 0.5, printf('%05d', i % 1000) from c;");
    auto book = brelix::xlsx::Workbook::Create();
    brelix::xlsx::Worksheet& sheet = book->Sheet(0);
    sheet.SetValue(1, 1, brelix::xlsx::CellValue::String("#n"));
    sheet.SetValue(1, 2, brelix::xlsx::CellValue::String("#amount"));
    sheet.SetValue(2, 1, brelix::xlsx::CellValue::String("Total"));
    sheet.SetValue(2, 2, brelix::xlsx::CellValue::String("#SUM(amount)"));
    book->Save(folder_ / "numbers.xlsx");
    Write("numbers.form",
          "object Numbers: TDataModule\n"
          "  object Db: TSqliteDatabase\n    FileName = 'numbers.db'\n  end\n"
          "  object Rows: TSqlQuery\n    Database = Db\n"
          "    SQL.Strings = (\n      'select n, amount from numbers'\n"
          "      ' where n <= :last and (:code = '''' or code = :code) order by n')\n  end\n"
          "  object Report: TBrelix\n    DataSet = Rows\n    Template = 'numbers.xlsx'\n"
          "    Bands.BandCount = 2\n    Bands.Items = <\n"
          "      item\n        Bands.Range = 'A1:B1'\n        Bands.BandType = 2\n      end\n"
          "      item\n        Bands.Range = 'A2:B2'\n        Bands.BandType = 7\n      end>\n"
          "  end\n"
          "end\n");
  }
};

// --param binds the query's parameters: a whole number as a number, a code with leading zeros as
// text; a name the queries lack lists the ones they have.
TEST_F(NumberedReport, ParamsBindTheQueryParameters) {
  Outcome o = Run({"run", "numbers.form", "-o", "few.xlsx", "--param", "last=1000", "--param", ":CODE=00007",
                   "--no-progress"});
  ASSERT_EQ(o.status, 0) << o.err;
  auto book = brelix::xlsx::Workbook::Open(folder_ / "few.xlsx");
  EXPECT_EQ(book->Sheet(0).Value(1, 1), brelix::xlsx::CellValue::Number(7));
  EXPECT_EQ(book->Sheet(0).Formula(2, 2), "SUM(B1)");

  Outcome unknown = Run({"run", "numbers.form", "--param", "first=1", "--no-progress"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_EQ(unknown.err, "brelix: --param first=1: no query of the form Numbers has a parameter :first "
                         "(its parameters: :last, :code)\n");
  Outcome missing = Run({"run", "numbers.form", "-o", "none.xlsx", "--param", "last=5", "--no-progress"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find(":code"), std::string::npos) << missing.err;
}

// 70,000 records pass the default limit of 65,535 rows, whose message names it, and fit with
// --max-rows: every row is there and the total covers them all.
TEST_F(NumberedReport, MaxRowsLetsAReportPassRow65535) {
  Outcome limited = Run({"run", "numbers.form", "-o", "big.xlsx", "--param", "last=70000", "--param", "code=",
                         "--no-progress"});
  EXPECT_EQ(limited.status, 1);
  EXPECT_NE(limited.err.find("Max available number is 65535."), std::string::npos) << limited.err;
  EXPECT_FALSE(fs::exists(folder_ / "big.xlsx"));

  Outcome o = Run({"run", "numbers.form", "-o", "big.xlsx", "--param", "last=70000", "--param", "code=",
                   "--max-rows", "1048576", "--no-progress"});
  ASSERT_EQ(o.status, 0) << o.err;
  auto book = brelix::xlsx::Workbook::Open(folder_ / "big.xlsx");
  const brelix::xlsx::Worksheet& sheet = book->Sheet(0);
  EXPECT_EQ(sheet.Value(65536, 1), brelix::xlsx::CellValue::Number(65536));
  EXPECT_EQ(sheet.Value(70000, 2), brelix::xlsx::CellValue::Number(35000));
  EXPECT_EQ(sheet.Formula(70001, 2), "SUM(B1:B70000)");
  EXPECT_EQ(sheet.Value(70001, 1).text, "Total");
}

}  // namespace
