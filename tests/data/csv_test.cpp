// The CSV dataset: declared types read in the file's fixed forms and shown in the user's
// language, types inferred from the cells, the same reading in every locale, quoting, UTF-8,
// navigation over a file read record by record, every error naming file and line, regular
// files only, and the dataset in a form file.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "data/csv_dataset.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/form_reader.h"
#include "platform/form_writer.h"
#include "platform/locale.h"
#include "tests/support/scoped_env.h"
#include "tests/support/scoped_locale.h"

using namespace brelix::platform;
using brelix::data::TCsvDataSet;

namespace {

namespace fs = std::filesystem;

// Each test has a folder of its own as the program's folder, removed afterwards; the locale
// goes back to en-US.
class CsvTest : public ::testing::Test {
 protected:
  // Creates a fresh folder per test: mkdtemp replaces the six X's in place, so pattern must be a
  // writable buffer ending in them. A failed ASSERT returns from SetUp before dir_ is set.
  // Relative file names then resolve against this folder, as the missing-file test shows.
  void SetUp() override {
    std::string pattern = fs::temp_directory_path() / "brelix-csv-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    SetProgramFolder(dir_);
  }
  // Undoes the program folder and the locale, since several tests switch to de-DE and later tests
  // expect en-US. remove_all also removes the FIFO and subfolders that tests create.
  void TearDown() override {
    SetProgramFolder({});
    SetCurrentLocale("en-US");
    fs::remove_all(dir_);
  }

  void Write(const std::string& name, const std::string& text) const {
    // Binary mode writes "\r\n", a lone "\r" and raw UTF-8 bytes exactly as given. The temporary
    // stream is closed at the end of the statement, so the file is complete before any dataset
    // opens it.
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }
  // A dataset "Sales" over sales.csv holding text.
  std::unique_ptr<TCsvDataSet> Csv(const std::string& text, const std::string& types = "", char delimiter = ',') {
    // Only configures the dataset and never opens it, so tests can change settings such as
    // DecimalSeparator first. Each call rewrites sales.csv, so a second call in a test replaces
    // the text the first one wrote.
    Write("sales.csv", text);
    auto ds = std::make_unique<TCsvDataSet>();
    ds->SetName("Sales");
    ds->SetFileName("sales.csv");
    ds->SetColumnTypes(types);
    ds->SetDelimiter(delimiter);
    return ds;
  }
  // Every record as the text forms of its fields.
  static std::vector<std::vector<std::string>> Texts(TCsvDataSet& ds) {
    // Reads from Open to Eof. Each row holds FieldCount entries, in header order.
    std::vector<std::vector<std::string>> rows;
    for (ds.Open(); !ds.Eof(); ds.Next()) {
      auto& row = rows.emplace_back();
      for (std::size_t i = 0; i < ds.FieldCount(); ++i) row.push_back(ds.Fields(i).AsString());
    }
    return rows;
  }
  // The message of the EDatabaseError that opening and reading to the end raises.
  static std::string ReadError(TCsvDataSet& ds) {
    // Returns "no error" when nothing is thrown, so ExpectParts fails and prints that text.
    // Exceptions of other types propagate and fail the test.
    try {
      for (ds.Open(); !ds.Eof(); ds.Next()) {
      }
    } catch (const EDatabaseError& e) {
      return e.Message();
    }
    return "no error";
  }

  fs::path dir_;
};

// Checks only that each part occurs somewhere, so messages may carry more text and the parts may
// appear in any order.
void ExpectParts(const std::string& message, std::initializer_list<std::string> parts) {
  for (const std::string& part : parts)
    EXPECT_NE(message.find(part), std::string::npos) << message << "\n  lacks: " << part;
}

TEST_F(CsvTest, DeclaredTypesReadTheFileFormsAndShowInTheUsersLanguage) {
  const std::string text =
      "id,amount,paid,day,at,start,name\n"
      "7,1234.5,true,2026-01-05,2026-01-05 14:30:15,09:30,Zoë\n";
  const std::string types =
      "id:Integer; amount:Float; paid:Boolean; day:Date; at:DateTime; start:Time; name:String";
  struct Case {
    const char* field;
    FieldType type;
    Variant value;
    const char* en;
    const char* de;
  } cases[] = {
      {"id", FieldType::Integer, Variant(7), "7", "7"},
      {"amount", FieldType::Float, Variant(1234.5), "1234.5", "1234,5"},
      {"paid", FieldType::Boolean, Variant(true), "True", "True"},
      {"day", FieldType::Date, Variant(DateTime::FromDate(2026, 1, 5)), "1/5/2026", "05.01.2026"},
      {"at", FieldType::DateTime, Variant(DateTime::FromDateTime(2026, 1, 5, 14, 30, 15)), "1/5/2026 14:30:15",
       "05.01.2026 14:30:15"},
      {"start", FieldType::Time, Variant(DateTime::FromDateTime(1899, 12, 30, 9, 30, 0)), "09:30:00", "09:30:00"},
      {"name", FieldType::String, Variant("Zoë"), "Zoë", "Zoë"},
  };
  // The file is read while each language is current: its "." stays the decimal point.
  for (const char* tag : {"en-US", "de-DE"}) {
    // Set before Csv and Open, so the file is read while this locale is current, not only shown in
    // it. Each pass builds a new dataset over a rewritten file.
    SetCurrentLocale(tag);
    auto ds = Csv(text, types);
    ds->Open();
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(tag) + " " + c.field);
      Field& f = ds->FieldByName(c.field);
      EXPECT_EQ(f.DataType(), c.type);
      EXPECT_EQ(f.Value(), c.value);
      // AsString formats in the current locale: 1234.5 shows as "1234,5" under de-DE. Booleans
      // show "True" in both locales, and a Time carries 1899-12-30 as its day.
      EXPECT_EQ(f.AsString(), tag == std::string("en-US") ? c.en : c.de);
    }
  }
}

TEST_F(CsvTest, DeclaredTypesOverrideWhatTheCellsShow) {
  // With no types, "007" stays text because of its leading zero. "id:Integer" turns it into 7.
  // "AMOUNT:String" still names the column amount, so declared names match without regard to case.
  struct Case {
    const char* types;
    Variant id, amount;
  } cases[] = {
      {"", Variant("007"), Variant(1234.5)},  // a code with leading zeros stays text
      {"id:Integer", Variant(7), Variant(1234.5)},
      {"AMOUNT:String", Variant("007"), Variant("1234.5")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.types);
    auto ds = Csv("id,amount\n007,1234.5\n", c.types);
    ds->Open();
    EXPECT_EQ(ds->FieldByName("id").Value(), c.id);
    EXPECT_EQ(ds->FieldByName("amount").Value(), c.amount);
  }
}

TEST_F(CsvTest, ColumnsWithoutDeclaredTypesTakeTheTypeTheirCellsShow) {
  const Variant null = Variant::MakeNull();
  struct Case {
    std::vector<std::string> cells;
    FieldType type;
    std::vector<Variant> values;
    // Cases that set ',' here also read "1,5" as 1.5 but "1.5" as text.
    char separator = '.';
  } cases[] = {
      {{"12", "-3", "+7", "0", "-0"}, FieldType::Integer, {12, -3, 7, 0, 0}},
      {{"00123", "45"}, FieldType::String, {"00123", "45"}},
      {{"1.5", "2", " -0.25 "}, FieldType::Float, {1.5, 2.0, -0.25}},
      {{"1,5", "2"}, FieldType::Float, {1.5, 2.0}, ','},
      {{"1.5"}, FieldType::String, {"1.5"}, ','},
      {{"1,234.5"}, FieldType::String, {"1,234.5"}},  // no thousands separators
      {{"1e5", "2"}, FieldType::String, {"1e5", "2"}},
      {{"01.5"}, FieldType::String, {"01.5"}},
      {{"2026-01-05", "2024-02-29"}, FieldType::Date,
       {DateTime::FromDate(2026, 1, 5), DateTime::FromDate(2024, 2, 29)}},
      {{"2026-01-05", "2026-01-05T10:30", "2026-01-05 10:30:15"}, FieldType::DateTime,
       {DateTime::FromDate(2026, 1, 5), DateTime::FromDateTime(2026, 1, 5, 10, 30, 0),
        DateTime::FromDateTime(2026, 1, 5, 10, 30, 15)}},
      {{"2026-02-30"}, FieldType::String, {"2026-02-30"}},
      {{"12:30"}, FieldType::String, {"12:30"}},
      {{"true", "FALSE", "True"}, FieldType::Boolean, {true, false, true}},
      {{"1", "true"}, FieldType::String, {"1", "true"}},
      {{"12", "2026-01-05"}, FieldType::String, {"12", "2026-01-05"}},
      {{"", " ", "5"}, FieldType::Integer, {null, null, 5}},
      {{"", ""}, FieldType::String, {null, null}},
      {{"9223372036854775807"}, FieldType::Integer, {std::int64_t{9223372036854775807}}},
      // Past 64 bits a Float only when a double gives back every digit.
      {{"100000000000000000000", "2"}, FieldType::Float, {1e20, 2.0}},
      {{"9223372036854775808"}, FieldType::String, {"9223372036854775808"}},
      {{"1234567890123456789012345"}, FieldType::String, {"1234567890123456789012345"}},
      {{"9007199254740993", "1.5"}, FieldType::String, {"9007199254740993", "1.5"}},  // 2^53 + 1
      {{"0.30000000000000004"}, FieldType::Float, {0.30000000000000004}},
      {{"12345678901234567.5"}, FieldType::String, {"12345678901234567.5"}},
  };
  // A column's type comes from all of its cells together. "1" with "true" fits no common type, so
  // it falls back to String. "9007199254740993" with "1.5" would need Float, but a double cannot
  // hold 2^53 + 1 exactly, so the column is String.
  for (const Case& c : cases) {
    std::string text = "n,v\n";
    // Every cell is quoted, so blanks in " -0.25 ", empty cells and the comma in "1,234.5" reach
    // the parser as cell contents. Column n holds 0, 1, 2… for the row index.
    for (std::size_t i = 0; i < c.cells.size(); ++i) text += std::to_string(i) + ",\"" + c.cells[i] + "\"\n";
    SCOPED_TRACE(text);
    auto ds = Csv(text);
    ds->SetDecimalSeparator(c.separator);
    std::vector<Variant> values;
    for (ds->Open(); !ds->Eof(); ds->Next()) values.push_back(ds->FieldByName("v").Value());
    // Compares type names rather than enum values so a failure prints readable names. The check
    // runs after the whole column has been read.
    EXPECT_EQ(FieldTypeName(ds->FieldByName("v").DataType()), std::string(FieldTypeName(c.type)));
    EXPECT_EQ(values, c.values);
    // n stays Integer whatever v holds, so each column's inference is separate from the others.
    EXPECT_EQ(ds->FieldByName("n").DataType(), FieldType::Integer);
  }
}

TEST_F(CsvTest, TheUsersLocaleNeverChangesHowTheFileReads) {
  const std::string text =
      "code;amount;comma;day;at;paid;note\n"
      "00123;1234.5;1,5;2026-01-05;2026-01-05T14:30;true;x\n"
      "00124;-7;2,25;2026-12-31;2026-12-31;FALSE;\n";
  // The defaulted == lets EXPECT_EQ compare whole readings, both the column types and every value.
  struct Read {
    std::vector<FieldType> types;
    std::vector<std::vector<Variant>> rows;
    bool operator==(const Read&) const = default;
  };
  // The locale and LANG last for one call of the lambda, so each reading runs under its own
  // settings only.
  auto read = [&](const char* tag, const char* lang) {
    brelix::testing::ScopedLocale locale(tag);
    brelix::testing::ScopedEnv env("LANG", lang);
    auto ds = Csv(text, "", ';');
    Read r;
    for (ds->Open(); !ds->Eof(); ds->Next()) {
      auto& row = r.rows.emplace_back();
      for (std::size_t i = 0; i < ds->FieldCount(); ++i) row.push_back(ds->Fields(i).Value());
    }
    for (std::size_t i = 0; i < ds->FieldCount(); ++i) r.types.push_back(ds->Fields(i).DataType());
    return r;
  };
  const Read english = read("en-US", "en_US.UTF-8");
  // Both the process locale and LANG change here, and the typed values must still match exactly.
  EXPECT_EQ(read("de-DE", "de_DE.UTF-8"), english);
  const std::vector<FieldType> types = {FieldType::String,   FieldType::Float,   FieldType::String, FieldType::Date,
                                        FieldType::DateTime, FieldType::Boolean, FieldType::String};
  // "2026-12-31" alone still fits the DateTime column beside "2026-01-05T14:30". "1,5" stays
  // String because the decimal separator is '.' here.
  EXPECT_EQ(english.types, types);
  ASSERT_EQ(english.rows.size(), 2u);
  EXPECT_EQ(english.rows[0][1], Variant(1234.5));
  EXPECT_EQ(english.rows[1][2], Variant("2,25"));  // a decimal comma only with DecimalSeparator ','
}

TEST_F(CsvTest, TheDecimalSeparatorReadsDeclaredColumnsToo) {
  // A decimal comma also applies to a declared Float. The cell is quoted, though with ';' as the
  // delimiter the comma would not split it anyway.
  auto ds = Csv("a;b\n\"12,5\";1\n", "a:Float", ';');
  ds->SetDecimalSeparator(',');
  ds->Open();
  EXPECT_EQ(ds->FieldByName("a").Value(), Variant(12.5));
  auto dotted = Csv("a;b\n12.5;1\n", "a:Float", ';');
  dotted->SetDecimalSeparator(',');
  ExpectParts(ReadError(*dotted), {"Sales: sales.csv:2: column 'a': '12.5' is not a Float",
                                   "',' as the decimal point, such as 1234,5"});
}

// Refresh reads the file again and infers the types anew. The new "three" makes n a String column,
// so the first value comes back as text "1", not 1.
TEST_F(CsvTest, TypesAreInferredAgainWhenTheFileChanges) {
  auto ds = Csv("n\n1\n2\n");
  ds->Open();
  EXPECT_EQ(ds->FieldByName("n").DataType(), FieldType::Integer);
  Write("sales.csv", "n\n1\n2\nthree\n");
  ds->Refresh();
  EXPECT_EQ(ds->FieldByName("n").DataType(), FieldType::String);
  EXPECT_EQ(ds->FieldByName("n").Value(), Variant("1"));
}

// The FIFO and /dev/zero are refused with a reason naming their kind. The folder's reason is the
// system's error text.
TEST_F(CsvTest, OnlyRegularFilesAreRead) {
  const fs::path fifo = dir_ / "pipe.csv";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directory(dir_ / "folder.csv");
  struct Case {
    fs::path file;
    const char* reason;
  } cases[] = {
      {fifo, "it is a FIFO (named pipe), not a regular file"},
      {"/dev/zero", "it is a character device, not a regular file"},
      {dir_ / "folder.csv", "Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // The path is absolute, so the program folder plays no part. Only Name and FileName are set.
    TCsvDataSet ds;
    ds.SetName("Sales");
    ds.SetFileName(c.file.string());
    ExpectParts(ReadError(ds), {"Sales: Cannot open CSV file \"" + c.file.string() + "\": " + c.reason});
  }
}

TEST_F(CsvTest, CellsReadAsTheirDeclaredType) {
  struct Case {
    const char* type;
    const char* cell;
    std::optional<Variant> value;  // none: the cell is refused
  } cases[] = {
      {"Integer", "-42", Variant(-42)},
      {"Integer", "+42", Variant(42)},
      {"Integer", " 12 ", Variant(12)},
      {"Integer", "9223372036854775807", Variant(std::int64_t{9223372036854775807})},
      {"Integer", "12.5", std::nullopt},
      {"Integer", "99999999999999999999", std::nullopt},
      {"Integer", "+-1", std::nullopt},
      {"Integer", "1 2", std::nullopt},
      {"Float", "-1.5e3", Variant(-1500.0)},
      {"Float", ".5", Variant(0.5)},
      {"Float", "3", Variant(3.0)},
      {"Currency", "19.99", Variant(19.99)},
      {"Float", "12,5", std::nullopt},
      {"Float", "1e", std::nullopt},
      {"Float", "inf", std::nullopt},
      {"Float", "1e999", std::nullopt},
      {"Boolean", "FALSE", Variant(false)},
      {"Boolean", "1", Variant(true)},
      {"Boolean", "0", Variant(false)},
      {"Boolean", "yes", std::nullopt},
      {"Date", "2024-02-29", Variant(DateTime::FromDate(2024, 2, 29))},
      {"Date", "2026-01-05T10:30", Variant(DateTime::FromDateTime(2026, 1, 5, 10, 30, 0))},
      {"DateTime", "2026-01-05 23:59:59.5", Variant(DateTime::FromDateTime(2026, 1, 5, 23, 59, 59.5))},
      {"Date", "2026-02-29", std::nullopt},
      {"Date", "2026-13-01", std::nullopt},
      {"Date", "2026-1-5", std::nullopt},
      {"Date", "05.01.2026", std::nullopt},
      {"DateTime", "2026-01-05 10", std::nullopt},
      {"Time", "23:59:59", Variant(DateTime::FromDateTime(1899, 12, 30, 23, 59, 59))},
      {"Time", "24:00", std::nullopt},
      {"Time", "09:60", std::nullopt},
      {"Time", "9:30", std::nullopt},
      {"Time", "09:30:", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " '" + c.cell + "'");
    // Declaring only v leaves column n to inference. The message checked on refusal is the same
    // for every type.
    auto ds = Csv(std::string("n,v\n1,\"") + c.cell + "\"\n", std::string("v:") + c.type);
    if (c.value) {
      ds->Open();
      EXPECT_EQ(ds->FieldByName("v").Value(), *c.value);
    } else {
      ExpectParts(ReadError(*ds), {"Sales: sales.csv:2: column 'v': '" + std::string(c.cell) + "' is not a"});
    }
  }
}

TEST_F(CsvTest, EmptyCellsAreNull) {
  // The row gives i an empty cell, f a quoted empty cell, d and s a single blank each, and b an
  // empty cell. A blank counts as empty for the declared non-text columns.
  auto ds = Csv("i,f,d,s,b\n,\"\", , ,\n", "i:Integer;f:Float;d:Date;b:Boolean");
  ds->Open();
  for (const char* name : {"i", "f", "d", "b"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(ds->FieldByName(name).IsNull());
    EXPECT_EQ(ds->FieldByName(name).AsString(), "");
    // A null field reads as "" and 0 rather than raising.
    EXPECT_EQ(ds->FieldByName(name).AsFloat(), 0);
  }
  EXPECT_EQ(ds->FieldByName("s").Value(), Variant(" "));  // text keeps its blanks
}

TEST_F(CsvTest, Quoting) {
  struct Case {
    const char* name;
    char delimiter;
    std::string text;
    std::vector<std::vector<std::string>> rows;
  } cases[] = {
      {"delimiter inside quotes", ',', "a,b\n\"x,y\",z\n", {{"x,y", "z"}}},
      {"doubled quotes", ',', "a,b\n\"say \"\"hi\"\"\",\"\"\"\"\n", {{"say \"hi\"", "\""}}},
      {"line breaks inside quotes become LF", ',', "a,b\r\n\"one\r\ntwo\nthree\",z\r\n", {{"one\ntwo\nthree", "z"}}},
      {"CRLF records", ',', "a,b\r\n1,2\r\n3,4\r\n", {{"1", "2"}, {"3", "4"}}},
      {"no line break at the end", ',', "a,b\n1,2", {{"1", "2"}}},
      {"lone CR", ',', "a,b\r1,2\r3,4", {{"1", "2"}, {"3", "4"}}},
      {"empty lines are skipped", ',', "\na,b\n\n1,2\n\r\n\n", {{"1", "2"}}},
      {"a quote inside an unquoted cell stays", ',', "a,b\n5\" pipe,z\n", {{"5\" pipe", "z"}}},
      {"empty quoted cell", ',', "a,b\n\"\",z\n", {{"", "z"}}},
      {"empty cells", ',', "a,b\n,\n", {{"", ""}}},
      {"byte order mark", ',', "\xEF\xBB\xBF" "a,b\n1,2\n", {{"1", "2"}}},
      {"semicolons", ';', "a;b\n1,5;\"x;y\"\n", {{"1,5", "x;y"}}},
      {"tabs", '\t', "a\tb\n1 2\t3,4\n", {{"1 2", "3,4"}}},
  };
  // The cases cover "\r\n", a lone "\r" and "\n" all ending records. Empty lines may appear before
  // the header and between records.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto ds = Csv(c.text, "", c.delimiter);
    EXPECT_EQ(Texts(*ds), c.rows);
    EXPECT_EQ(ds->FieldNames(), (std::vector<std::string>{"a", "b"}));
  }
}

TEST_F(CsvTest, Utf8TextsAndNames) {
  auto ds = Csv("Straße,Name\nHauptstraße 5,Zürich ✓ 日本語\n");
  ds->Open();
  // Name lookup folds case fully: "STRASSE" finds "Straße", and "name" finds "Name".
  EXPECT_EQ(ds->FieldByName("STRASSE").AsString(), "Hauptstraße 5");
  EXPECT_EQ(ds->FieldByName("name").AsString(), "Zürich ✓ 日本語");
}

TEST_F(CsvTest, NavigatesForwardAndBackAcrossAGroupBreak) {
  auto ds = Csv("region,amount\nNorth,10\nNorth,20\nSouth,5\nSouth,7\n", "amount:Integer");
  ds->Open();
  Field& region = ds->FieldByName("region");
  Field& amount = ds->FieldByName("amount");
  ds->Prior();  // at the start: stays on the first record
  EXPECT_TRUE(ds->Bof());
  EXPECT_EQ(ds->RecNo(), 1);
  EXPECT_EQ(amount.AsString(), "10");

  // Walk to the first record of the next group, look back at the group's last one, return.
  std::string group = region.AsString();
  while (!ds->Eof() && region.AsString() == group) ds->Next();
  // RecNo counts from 1. The loop stops on the first South record, the third in the file.
  EXPECT_EQ(ds->RecNo(), 3);
  EXPECT_EQ(region.AsString(), "South");
  // Stepping back across the group break returns the earlier record's values through the same
  // Field objects.
  ds->Prior();
  EXPECT_EQ(region.AsString(), "North");
  EXPECT_EQ(amount.AsString(), "20");
  ds->Next();
  EXPECT_EQ(amount.AsString(), "5");

  // The first Next reaches record 4 ("7"). The second runs past the end and sets Eof without
  // leaving that record.
  ds->Next();
  ds->Next();
  EXPECT_TRUE(ds->Eof());
  EXPECT_EQ(amount.AsString(), "7");  // the last record stays current
  ds->First();
  EXPECT_EQ(amount.AsString(), "10");
}

TEST_F(CsvTest, PriorBeyondTheWindowReadsTheFileAgain) {
  // The file holds more records than kWindow, so stepping back from the end all the way to n = 1
  // must go past what the window keeps.
  const int count = static_cast<int>(TCsvDataSet::kWindow) + 10;
  std::string text = "n\n";
  for (int i = 1; i <= count; ++i) text += std::to_string(i) + "\n";
  auto ds = Csv(text, "n:Integer");
  ds->Open();
  while (!ds->Eof()) ds->Next();
  // Starts at count - 1 because the loop above leaves the last record, n = count, current.
  for (int expected = count - 1; expected >= 1; --expected) {
    ds->Prior();
    ASSERT_EQ(ds->FieldByName("n").Value(), Variant(expected));
  }
}

TEST_F(CsvTest, RecordsAreReadAsTheCursorMoves) {
  // A broken record further down does not stop the first ones from being read.
  auto ds = Csv("a,b\n1,2\n3,4\n5\n");
  ds->Open();
  ds->Next();
  EXPECT_EQ(ds->FieldByName("a").AsString(), "3");
  // The failed Next leaves the cursor on the record with "3".
  EXPECT_THROW(ds->Next(), EDatabaseError);
  EXPECT_EQ(ds->FieldByName("a").AsString(), "3");
  EXPECT_THROW(ds->Next(), EDatabaseError);  // and it stays broken
  ds->First();
  EXPECT_EQ(ds->FieldByName("a").AsString(), "1");
}

TEST_F(CsvTest, ErrorsNameFileAndLine) {
  struct Case {
    const char* name;
    const char* text;
    const char* types;
    std::vector<std::string> parts;
  } cases[] = {
      {"empty file", "", "", {"sales.csv:1:", "empty"}},
      {"duplicate column", "id,name,ID\n", "", {"sales.csv:1:", "'ID' twice"}},
      {"column without a name", "id,,name\n", "", {"sales.csv:1:", "column 2", "no name"}},
      {"too many cells", "a,b,c,d\n1,2,3,4\n1,2,3,4\n1,2,3,4\n1,2,3,4\n1,2,3,4\n1,2,3,4,5\n", "",
       {"Sales: sales.csv:7: 5 cells, but the header has 4"}},
      {"too few cells", "a,b\n1\n", "", {"sales.csv:2: 1 cell, but the header has 2"}},
      {"lines counted inside quotes", "a,b\n\"x\ny\",1\n1,2,3\n", "", {"sales.csv:4: 3 cells"}},
      {"invalid UTF-8", "a\nok\nt\xE9t\xE9\n", "", {"sales.csv:3:", "UTF-8 (byte 0xE9 starts an invalid sequence)"}},
      {"overlong UTF-8", "a\n\xC0\xAF\n", "", {"sales.csv:2:", "UTF-8"}},
      {"UTF-8 cut by a line break", "a\n\xC3\nx\n", "", {"sales.csv:2:", "UTF-8"}},
      {"UTF-8 cut by the end", "a,b\n1,\xE2\x9C", "", {"sales.csv:2:", "UTF-8 at the end of the file"}},
      {"unclosed quote", "a,b\n1,\"open\n2,3\n", "", {"sales.csv:2:", "not closed"}},
      {"text after a closing quote", "a,b\n\"x\"y,1\n", "", {"sales.csv:2:", "after the closing quote"}},
      {"cell not of its type", "id,amount\n1,12.5\n2,\"12,5\"\n", "amount:Float",
       {"sales.csv:3:", "column 'amount'", "'12,5'", "'.' as the decimal point"}},
      {"declared column missing", "id\n1\n", "id:Integer;total:Float", {"sales.csv:1:", "'total'"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto ds = Csv(c.text, c.types);
    const std::string message = ReadError(*ds);
    // Checking each part on its own makes a failure name the one that is missing.
    for (const std::string& part : c.parts) ExpectParts(message, {part});
    // Each message starts with the dataset's Name, here "Sales".
    EXPECT_TRUE(message.starts_with("Sales: ")) << message;
  }
}

TEST_F(CsvTest, AMissingFileIsNamedByItsFullPath) {
  TCsvDataSet ds;
  // With no Name set, the message starts with the class name instead. "sub" does not exist, yet
  // the path resolves to dir_/missing.csv, so the "sub/.." is dropped without looking at the disk.
  ds.SetFileName("sub/../missing.csv");
  ExpectParts(ReadError(ds), {"TCsvDataSet: Cannot open CSV file \"" + (dir_ / "missing.csv").string() + "\"",
                              "No such file"});
  // An empty FileName is refused with its own message rather than a system error.
  ds.SetFileName("");
  ExpectParts(ReadError(ds), {"FileName is not set"});
}

TEST_F(CsvTest, BadSettingsAreRefusedWhenSet) {
  struct Case {
    const char* types;
    const char* part;  // null: accepted
  } cases[] = {
      {" id : integer ; ; Name:STRING;", nullptr},
      {"id:Number", "unknown type 'Number' for column 'id'; the types are String, Integer"},
      {"id", "'id' is not of the form column:Type"},
      {":Integer", "':Integer' names no column"},
      {"id:Integer;ID:Float", "column 'ID' is declared twice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.types);
    TCsvDataSet ds;
    // A valid value is set first, so a refused setting can be shown to leave it in place.
    ds.SetColumnTypes("x:Integer");
    if (!c.part) {
      ds.SetColumnTypes(c.types);
      // An accepted setting comes back exactly as given, including blanks, an empty entry and odd
      // case in type names.
      EXPECT_EQ(ds.ColumnTypes(), c.types);
      continue;
    }
    try {
      ds.SetColumnTypes(c.types);
      ADD_FAILURE() << "accepted";
    } catch (const EDatabaseError& e) {
      ExpectParts(e.Message(), {std::string("ColumnTypes: ") + c.part});
    }
    EXPECT_EQ(ds.ColumnTypes(), "x:Integer");  // the old value stays
  }
  TCsvDataSet ds;
  // The quote character, CR, LF and NUL are refused as delimiters, and the default ',' stays.
  for (char bad : {'"', '\n', '\r', '\0'}) EXPECT_THROW(ds.SetDelimiter(bad), EDatabaseError) << int(bad);
  EXPECT_EQ(ds.Delimiter(), ',');
  // ',' is accepted as a decimal separator elsewhere. These four are refused and '.' stays.
  for (char bad : {';', '\'', ' ', '0'}) EXPECT_THROW(ds.SetDecimalSeparator(bad), EDatabaseError) << bad;
  EXPECT_EQ(ds.DecimalSeparator(), '.');
}

TEST_F(CsvTest, FormFilesNameTheFileRelativeToTheProgramFolder) {
  Write("orders.csv", "region;amount\nNorth;1.5\n");
  const std::string form =
      "object Sales: TDataModule\n"
      "  object Orders: TCsvDataSet\n"
      "    FileName = 'orders.csv'\n"
      "    Delimiter = ';'\n"
      "    ColumnTypes = 'amount:Float'\n"
      "  end\n"
      "  object Plain: TCsvDataSet\n"
      "    FileName = 'orders.csv'\n"
      "  end\n"
      "end\n";
  // The second argument is the name the form's messages use, as the error below shows.
  auto root = LoadFormText(form, "sales.form");
  // dynamic_cast gives null if the name is not found or names another class, and the ASSERT stops
  // the test there.
  auto* orders = dynamic_cast<TCsvDataSet*>(root->FindComponent("Orders"));
  ASSERT_NE(orders, nullptr);
  orders->Open();
  EXPECT_EQ(orders->FieldByName("amount").Value(), Variant(1.5));
  EXPECT_EQ(orders->FieldByName("region").AsString(), "North");
  // The text must come back unchanged, so Plain, with only FileName set, writes no Delimiter or
  // ColumnTypes line.
  EXPECT_EQ(WriteForm(*root), form);  // the default delimiter is not written

  try {
    LoadFormText("object Sales: TDataModule\n  object Orders: TCsvDataSet\n    ColumnTypes = 'a:Text'\n  end\nend\n",
                 "sales.form");
    ADD_FAILURE() << "loaded";
  } catch (const EFormFileError& e) {
    ExpectParts(e.Message(), {"sales.form:3:", "unknown type 'Text'"});
  }
}

}  // namespace
