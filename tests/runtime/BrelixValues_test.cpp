// Field values reach the report as what they are: texts from data stay texts (never numbers,
// dates, Booleans or formulas), numbers, dates and Booleans keep their type, and no value can
// change a template formula. Dictionary values are typed like template constants, but never
// become formulas. Each source runs the same report: SQLite, CSV, OnGetFieldValue, dictionary.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "data/csv_dataset.h"
#include "data/mem_dataset.h"
#include "data/sql_query.h"
#include "data/sqlite_database.h"
#include "platform/component.h"
#include "platform/locale.h"
#include "runtime/Brelix.h"
#include "runtime/BrelixConsts.h"
#include "runtime/BrelixSpl.h"
#include "tests/support/scoped_locale.h"
#include "tests/support/temp_dir.h"
#include "tests/support/value_report.h"
#include "xlsx/workbook.h"
#include "xlsx/zip_package.h"

namespace brelix {
namespace {

namespace fs = std::filesystem;
using platform::FieldType;
using platform::Variant;
using testing::ValueCase;

// The one date every case in this file uses; its serial is the 1900-system number that the date
// cases and the 1904 test compare against.
const platform::DateTime kJan2 = platform::DateTime::FromDate(2026, 1, 2);

// Numbers, a date, a Boolean and null as typed sources hold them.
std::vector<ValueCase> TypedCases() {
  // Each case gives a field name, the value its source holds, the cell expected in the output and
  // two expected texts. N3 builds its expected cell from the same sum, so the output must carry
  // the double exactly as computed, not one read back from a rounded "0.3".
  return {
      {"N1", Variant(std::int64_t{42}), xlsx::CellValue::Number(42), "42", "42"},
      {"N2", Variant(-3.25), xlsx::CellValue::Number(-3.25), "-3.25", "-3.25"},
      {"N3", Variant(0.1 + 0.2), xlsx::CellValue::Number(0.1 + 0.2), "0.3", "0.3"},
      {"D1", Variant(kJan2), xlsx::CellValue::Number(kJan2.serial), "1/2/2026", "46024"},
      {"B1", Variant(true), xlsx::CellValue::Boolean(true), "True", "TRUE"},
      {"Z1", Variant::MakeNull(), xlsx::CellValue{}, "", ""},
  };
}

// Builds the SQLite literal for one case in the insert script. Single quotes are doubled, so
// O'Brien becomes 'O''Brien', and Booleans become 1 or 0. Every DateTime is written as the fixed
// text '2026-01-02', which matches kJan2. Floats use %.17g so that 0.1+0.2 is written as
// 0.30000000000000004 and reads back as the same double. The remaining types go through the en-US
// locale, so the script does not depend on the user's language.
std::string SqlLiteral(const Variant& v) {
  switch (v.type()) {
    case Variant::Type::Null: return "null";
    case Variant::Type::String: {
      std::string quoted = "'";
      for (char c : v.AsString()) quoted += c == '\'' ? std::string("''") : std::string(1, c);
      return quoted + "'";
    }
    case Variant::Type::Boolean: return v.AsBoolean() ? "1" : "0";
    case Variant::Type::DateTime: return "'2026-01-02'";
    case Variant::Type::Float: {
      char digits[32];
      std::snprintf(digits, sizeof digits, "%.17g", v.AsFloat());
      return digits;
    }
    default: return v.ToString(platform::FindLocale("en-US"));
  }
}

// Declared column types for the create statement. SQLite accepts any type name, and a text column
// stores a literal like '00123' as text, so the text cases reach the query unconverted.
const char* SqlType(const Variant& v) {
  switch (v.type()) {
    case Variant::Type::Integer: return "integer";
    case Variant::Type::Float: return "real";
    case Variant::Type::DateTime: return "date";
    case Variant::Type::Boolean: return "boolean";
    default: return "text";
  }
}

// Each test gets a temporary directory dir_ from TempDirTest and a report named Report that is
// owned by a module named Values.
class ValuesTest : public testing::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    module_.SetName("Values");
    report_ = &module_.Create<TBrelix>("Report");
  }

  // A dataset of one record for reports whose fields are user fields.
  void OneRecord() {
    // A single row means the master band runs once, so every user field is asked for exactly once.
    auto& records = module_.Create<data::TMemDataSet>("Records");
    records.SetColumns({{"Id", FieldType::Integer}});
    records.AddRow({1});
    report_->SetDataSet(&records);
  }

  // User fields answered by OnGetFieldValue with the cases' values.
  void AnswerFrom(const std::vector<ValueCase>& cases) {
    // The cases are captured by value, so the handler outlives the vector passed in. A name that
    // matches no case leaves value unchanged.
    report_->OnGetFieldValue.Set([cases](platform::Persistent&, const std::string& name, Variant& value) {
      for (const ValueCase& c : cases)
        if (c.name == name) value = c.value;
    });
  }

  platform::DataModule module_;
  TBrelix* report_ = nullptr;
};

TEST_F(ValuesTest, SqliteValuesKeepTheirTypes) {
  std::vector<ValueCase> cases = testing::TextCases();
  // The text cases and the typed cases share one table: one column per case, all in a single row.
  for (ValueCase& c : TypedCases()) cases.push_back(c);
  std::ofstream(dir_ / "values.db").flush();
  auto& db = module_.Create<data::TSqliteDatabase>("Db");
  db.SetFileName((dir_ / "values.db").string());
  std::string columns, values;
  for (const ValueCase& c : cases) {
    // For example, the first typed cases add "N1 integer, N2 real".
    columns += (columns.empty() ? "" : ", ") + c.name + " " + SqlType(c.value);
    values += (values.empty() ? "" : ", ") + SqlLiteral(c.value);
  }
  // One script creates the table and inserts its only row, before the query is opened.
  db.ExecuteScript("create table v (" + columns + "); insert into v values (" + values + ");");
  auto& query = module_.Create<data::TSqlQuery>("V");
  query.SetDatabase(&db);
  platform::StringList sql;
  sql.SetText("select * from v");
  query.SetSQL(sql);
  report_->SetDataSet(&query);
  testing::RunValueReport(*report_, cases, "", dir_);
}

TEST_F(ValuesTest, CsvTextsStayTexts) {
  const std::vector<ValueCase> cases = testing::TextCases();
  std::string header, row, types;
  // Every value is written quoted, and inner double quotes are doubled, so O"Brien becomes
  // "O""Brien".
  for (const ValueCase& c : cases) {
    std::string quoted = "\"";
    for (char ch : c.value.AsString()) quoted += ch == '"' ? std::string("\"\"") : std::string(1, ch);
    header += (header.empty() ? "" : ",") + c.name;
    row += (row.empty() ? "" : ",") + quoted + "\"";
    // Forcing each column to String stops the CSV reader from inferring numbers, dates or Booleans
    // from texts like "00123".
    types += c.name + ":String;";
  }
  std::ofstream(dir_ / "values.csv") << header << "\n" << row << "\n";
  auto& csv = module_.Create<data::TCsvDataSet>("V");
  csv.SetFileName((dir_ / "values.csv").string());
  csv.SetColumnTypes(types);
  report_->SetDataSet(&csv);
  testing::RunValueReport(*report_, cases, "", dir_);
}

TEST_F(ValuesTest, HandlerValuesKeepTheirVariantTypes) {
  std::vector<ValueCase> cases = testing::TextCases();
  for (ValueCase& c : TypedCases()) cases.push_back(c);
  // NaN has no number cell, so it is expected as a #NUM! error cell.
  cases.push_back({"X1", Variant(std::numeric_limits<double>::quiet_NaN()), xlsx::CellValue::Error("#NUM!"), "NAN",
                   "#NUM!"});
  OneRecord();
  AnswerFrom(cases);
  testing::RunValueReport(*report_, cases, "", dir_);
}

TEST_F(ValuesTest, DictionaryValuesAreTypedButNeverFormulas) {
  // The dictionary holds only strings. "0.19" and "00123" are expected as Number cells (123 loses
  // its zeros), "TRUE" as a Boolean, and a leading apostrophe is dropped. "=1+1" must stay a
  // string, not a formula.
  const std::vector<ValueCase> cases = {
      {"Rate", Variant("0.19"), xlsx::CellValue::Number(0.19), "0.19", "0.19"},
      {"Code", Variant("00123"), xlsx::CellValue::Number(123), "00123", "123"},
      {"Formula", Variant("=1+1"), xlsx::CellValue::String("=1+1"), "=1+1", "=1+1"},
      {"Quoted", Variant("'quoted"), xlsx::CellValue::String("quoted"), "'quoted", "quoted"},
      {"Flag", Variant("TRUE"), xlsx::CellValue::Boolean(true), "TRUE", "TRUE"},
      {"Name", Variant("O\"Brien"), xlsx::CellValue::String("O\"Brien"), "O\"Brien", "O\"Brien"},
  };
  OneRecord();
  for (const ValueCase& c : cases) {
    // Add appends a field and returns it, so each case becomes one named dictionary entry.
    TBrelixField& field = report_->Dictionary().Add();
    field.SetFieldName(c.name);
    field.SetValueAsString(c.value.AsString());
  }
  testing::RunValueReport(*report_, cases, "", dir_);
}

TEST_F(ValuesTest, FieldsInFormulasAreLiteralsInTheUsersLanguage) {
  testing::ScopedLocale german("de-DE");
  // Under de-DE only F's fourth string shows the comma ("2,5"). Its cell is still Number(2.5), and
  // the text T, which holds a semicolon and a quote, must come through as a literal.
  const std::vector<ValueCase> cases = {
      {"F", Variant(2.5), xlsx::CellValue::Number(2.5), "2,5", "2.5"},
      {"T", Variant("a;b\"c"), xlsx::CellValue::String("a;b\"c"), "a;b\"c", "a;b\"c"},
      {"B", Variant(false), xlsx::CellValue::Boolean(false), "False", "FALSE"},
  };
  OneRecord();
  AnswerFrom(cases);
  testing::RunValueReport(*report_, cases, "", dir_);
}

// The user's language changes neither how a CSV file is read nor the cells it gives.
TEST_F(ValuesTest, ACsvReportIsTheSameInEveryLanguage) {
  // No column types are set here, so the dataset infers them. "00123" must still stay text, the
  // date becomes a serial, and =1+1 stays a string.
  std::ofstream(dir_ / "values.csv") << "Id,Amount,Day,Code,Flag,Name\n"
                                     << "1,2.5,2026-01-02,00123,true,\"Smith, J.\"\n"
                                     << "2,-1000.25,2026-12-31,00124,false,=1+1\n";
  auto& csv = module_.Create<data::TCsvDataSet>("V");
  csv.SetFileName((dir_ / "values.csv").string());
  report_->SetDataSet(&csv);
  auto book = xlsx::Workbook::Create();
  // Markers use the default field sign '#'. Column c of row 1 gets fields[c-1].
  const char* fields[] = {"#Id", "#Amount", "#Day", "#Code", "#Flag", "#Name"};
  for (int c = 1; c <= 6; ++c) book->Sheet(0).SetValue(1, c, xlsx::CellValue::String(fields[c - 1]));
  book->Save(dir_ / "template.xlsx");
  report_->SetTemplate((dir_ / "template.xlsx").string());
  // The master band repeats row 1 for each record, so the two CSV records fill rows 1 and 2.
  report_->Bands().AddBand(brxbtMasterData).SetRange("A1:F1");

  // The same report is shown under each locale into its own file. ScopedLocale ends with each
  // iteration.
  for (const char* locale : {"en-US", "de-DE"}) {
    testing::ScopedLocale in(locale);
    report_->Show((dir_ / (std::string(locale) + ".xlsx")).string());
  }
  auto en = xlsx::Workbook::Open(dir_ / "en-US.xlsx");
  auto de = xlsx::Workbook::Open(dir_ / "de-DE.xlsx");
  for (int r = 1; r <= 2; ++r) {
    for (int c = 1; c <= 6; ++c) {
      SCOPED_TRACE(xlsx::CellName(r, c));
      // Both the cell value and its number format must match, since a format chosen per locale
      // would still differ even when the values match.
      EXPECT_EQ(en->Sheet(0).Value(r, c), de->Sheet(0).Value(r, c));
      EXPECT_EQ(en->Styles().NumberFormatCode(en->Sheet(0).Style(r, c)),
                de->Styles().NumberFormatCode(de->Sheet(0).Style(r, c)));
    }
  }
  // Spot checks on the en-US output. The loop above already made de-DE equal to it.
  EXPECT_EQ(en->Sheet(0).Value(2, 2), xlsx::CellValue::Number(-1000.25));
  EXPECT_EQ(en->Sheet(0).Value(1, 3), xlsx::CellValue::Number(kJan2.serial));
  EXPECT_EQ(en->Sheet(0).Value(1, 4), xlsx::CellValue::String("00123"));
  EXPECT_EQ(en->Sheet(0).Value(2, 5), xlsx::CellValue::Boolean(false));
  EXPECT_EQ(en->Sheet(0).Value(2, 6), xlsx::CellValue::String("=1+1"));
}

// A workbook counting dates from 1904 gets its own serials, for a date alone and for a date
// standing in a formula.
TEST_F(ValuesTest, DatesFollowTheTemplatesDateSystem) {
  OneRecord();
  // Only the value matters here, so the expected cell and the texts are left empty.
  AnswerFrom({{"Day", Variant(kJan2), {}, "", ""}});
  {
    auto book = xlsx::Workbook::Create();
    book->Sheet(0).SetValue(1, 1, xlsx::CellValue::String("#Day"));
    // A marker that starts with "=" yields a formula, and the field inside it must be written as a
    // literal serial.
    book->Sheet(0).SetValue(1, 2, xlsx::CellValue::String("#=#Day+1"));
    book->Save(dir_ / "plain.xlsx");
  }
  {
    xlsx::ZipReader zip(dir_ / "plain.xlsx");
    std::string workbook = zip.Read("xl/workbook.xml");
    // Inserts workbookPr date1904 right after the first '>' that follows "<workbook", i.e. as the
    // first child of the workbook element.
    workbook.insert(workbook.find('>', workbook.find("<workbook")) + 1, "<workbookPr date1904=\"1\"/>");
    xlsx::ZipWriter writer(dir_ / "template.xlsx");
    // Every other entry is copied untouched, so only the date system differs from plain.xlsx.
    for (const std::string& name : zip.Names()) {
      if (name == "xl/workbook.xml") writer.Add(name, workbook);
      else writer.CopyRaw(zip, name);
    }
    writer.Commit();
  }
  report_->SetTemplate((dir_ / "template.xlsx").string());
  report_->Bands().AddBand(brxbtMasterData).SetRange("A1:B1");
  report_->Show((dir_ / "dates.xlsx").string());
  auto result = xlsx::Workbook::Open(dir_ / "dates.xlsx");
  ASSERT_TRUE(result->Date1904());
  const double serial = kJan2.serial - 1462;  // 2026-01-02 counted from 1904-01-01
  EXPECT_EQ(result->Sheet(0).Value(1, 1), xlsx::CellValue::Number(serial));
  // kJan2 has no time part, so the int cast keeps the whole serial. With the 1904 offset the
  // formula reads "<serial>+1".
  EXPECT_EQ(result->Sheet(0).Formula(1, 2), std::to_string(static_cast<int>(serial)) + "+1");
}

TEST_F(ValuesTest, ATextLongerThanACellHoldsFailsNamingTheCellAndTheBand) {
  OneRecord();
  report_->SetOptions({});  // no partial report kept
  auto book = xlsx::Workbook::Create();
  book->Sheet(0).SetValue(1, 2, xlsx::CellValue::String("#Text"));
  book->Save(dir_ / "template.xlsx");
  report_->SetTemplate((dir_ / "template.xlsx").string());
  report_->Bands().AddBand(brxbtMasterData).SetRange("A1:B1");
  std::string text;
  // The handler captures text by reference, so the same report can be shown again with a new text
  // without setting the handler twice.
  report_->OnGetFieldValue.Set([&](platform::Persistent&, const std::string&, Variant& value) { value = text; });

  // 40000 characters are over the 32,767 limit.
  text = std::string(40000, 'x');
  std::string message;
  try {
    report_->Show((dir_ / "long.xlsx").string());
  } catch (const EBrelixError& e) {
    message = e.Message();
  }
  // The message names the cell (B1), the band (MasterData) and the length (40000).
  EXPECT_EQ(message, BrelixFormat(BrelixConsts::MsgBrelixCellTooLong, "B1", "MasterData", 40000));
  // A failed run leaves no output file behind.
  EXPECT_FALSE(fs::exists(dir_ / "long.xlsx"));

  // 32,767 characters fit, counted as the spreadsheet counts them: a character past U+FFFF
  // takes two.
  text = std::string(32765, 'x') + "\xF0\x9F\x98\x80";
  // 32765 plus the two units of the last character is exactly 32,767, so this run must succeed,
  // and the cell must read back byte for byte.
  report_->Show((dir_ / "fits.xlsx").string());
  EXPECT_EQ(xlsx::Workbook::Open(dir_ / "fits.xlsx")->Sheet(0).Value(1, 2), xlsx::CellValue::String(text));
}

}  // namespace
}  // namespace brelix
