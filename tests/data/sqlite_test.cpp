// The SQLite driver on a real database file made in a temporary folder: field types and their
// text forms, navigation, master/detail queries, nulls, bound parameters, errors with SQLite's
// own text, statements that outlive their connection, a form file wiring it all up, and queries
// that may not write nor wait forever for a locked file.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "data/sql_query.h"
#include "data/sqlite_database.h"
#include "platform/component.h"
#include "platform/dataset.h"
#include "platform/files.h"
#include "platform/form_reader.h"
#include "platform/locale.h"

using namespace brelix::platform;
using brelix::data::TSqliteDatabase;
using brelix::data::TSqlQuery;
namespace fs = std::filesystem;

namespace {

// Customers in three regions, their orders (customer 5 has none), and dates, booleans and
// integers stored in the other forms SQLite applications use.
const char* const kShop = R"sql(
  create table customers (id integer primary key, name varchar(40), region text, balance real,
                          credit numeric(10, 2), active boolean, born date, wake time,
                          seen datetime, photo blob, big bigint);
  insert into customers values
    (1, 'Müller & Söhne „日本“', 'North', 1234.5, 12.25, 1, '2026-12-31', '09:30:05',
     '2026-12-31 15:04:05', x'414243', 9007199254740993),
    (2, 'O''Brien', 'North', -0.125, 100, 0, '1999-01-02', '23:59:59', '2000-02-29 00:00:00', null, 0),
    (3, 'Zed', 'South', 1e20, 0.5, 'true', '1900-01-01', '00:00:00', '1899-12-29 06:00:00', x'', -1),
    (4, null, 'South', null, null, null, null, null, null, null, null),
    (5, 'Ohne Bestellung', 'West', 0, 0, 0, '2026-01-01', '12:00:00', '2026-01-01 12:00:00', null, 5);
  create table orders (id integer primary key, customer_id integer, item text, qty integer);
  insert into orders (customer_id, item, qty) values
    (1, 'Apfel', 3), (1, 'Birne', 1), (2, 'Kiwi', 7), (3, 'Pflaume', 2), (4, 'Traube', 1);
  create table stamps (n integer, at datetime, flag boolean, qty integer);
  insert into stamps values
    (1, '2026-12-31 15:04:05', 'true', 'n/a'),
    (2, '2026-12-31T15:04:05Z', 'FALSE', 5),
    (3, julianday('2026-12-31 15:04:05'), 1, 2.5),
    (4, unixepoch('2026-12-31 15:04:05'), 0, -7),
    (5, '2026-12-31 15:04:05.250', 7, 0),
    (6, 'soon', 'maybe', null);
)sql";

// A folder of its own under the temporary folder, removed with everything in it.
class ScratchFolder {
 public:
  // mkdtemp swaps the six trailing X's of the pattern for unique characters in place and creates
  // the folder with owner-only access, so the pattern must be a writable buffer. If that fails the
  // constructor throws, and no test runs without its own folder.
  ScratchFolder() {
    std::string pattern = TempFolder() + "brelix-sqlite-XXXXXX";
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a folder in " + TempFolder());
    path_ = pattern;
  }
  ~ScratchFolder() {
    // The error_code overload of remove_all reports failure through the code instead of throwing,
    // so a folder that cannot be removed never throws out of a destructor, which would end the
    // program.
    std::error_code error;
    fs::remove_all(path_, error);
  }
  // Copies are refused because each copy's destructor would remove the same folder.
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

// The database opens existing files only; SQLite reads an empty file as an empty database.
void CreateDatabase(const fs::path& file, const char* sql) {
  // The unnamed stream creates the file, or cuts it to zero bytes, and closes at the end of the
  // statement. The file then exists for the database to open.
  std::ofstream(file, std::ios::binary).flush();
  // maker is a connection of its own, separate from the fixture's. It goes out of scope when the
  // function returns, before the fixture points db_ at the same file.
  TSqliteDatabase maker;
  maker.SetFileName(file.string());
  // The script holds several statements: the three tables and their inserts.
  maker.ExecuteScript(sql);
}

// The destructor always sets en-US, not the locale that was current before. Tests therefore take
// en-US as the locale they begin and end in.
struct LocaleGuard {
  explicit LocaleGuard(const char* tag) { SetCurrentLocale(tag); }
  ~LocaleGuard() { SetCurrentLocale("en-US"); }
};

// The message of the EDatabaseError that action raises ("" when it raises none).
std::string DatabaseError(const std::function<void()>& action) {
  // Only EDatabaseError is caught. Any other exception passes on to the test framework and fails
  // the test there.
  try {
    action();
  } catch (const EDatabaseError& e) {
    return e.what();
  }
  // Callers treat the empty result as "no error". The error tests assert it is not empty before
  // searching it.
  return "";
}

// Every byte of a file.
std::string FileBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  // Streaming rdbuf copies the whole file. That lets a test compare the database's bytes before
  // and after a run.
  bytes << in.rdbuf();
  return bytes.str();
}

// Every test gets a new scratch folder, a freshly written shop.db and its own DataModule.
// Components made in a test belong to root_ and go away with the fixture.
class SqliteTest : public ::testing::Test {
 protected:
  SqliteTest() {
    // Only the file name is given to db_ here. Each test opens queries or changes Connected
    // itself.
    CreateDatabase(File(), kShop);
    db_.SetFileName(File().string());
  }

  fs::path File() const { return folder_.Path() / "shop.db"; }

  // The query belongs to root_ under the given name, and its SQL is one text put through a
  // StringList. With a master source, the :name parameters in the SQL are filled from the master's
  // fields of the same name, for example :ID from the master's id.
  TSqlQuery& Query(const char* name, const std::string& sql, DataSource* master = nullptr) {
    auto& query = root_.Create<TSqlQuery>(name);
    query.SetDatabase(&db_);
    StringList text;
    text.SetText(sql);
    query.SetSQL(text);
    if (master) query.SetDataSource(master);
    return query;
  }

  DataSource& SourceOf(DataSet& dataset) {
    // The name follows the dataset, so "Customers" gets "CustomersSource", the same name the form
    // file below uses.
    auto& source = root_.Create<DataSource>(dataset.Name() + "Source");
    source.SetDataSet(&dataset);
    return source;
  }

  // "id: item qty, item qty" for every master record, walking master and detail.
  static std::vector<std::string> Walk(DataSet& master, DataSet& detail) {
    // With customers 1 to 5, this gives lines such as "1: Apfel 3 Birne 1", or "5:" when the
    // detail has no rows. The detail is walked from First again for each master record because it
    // follows the master's current record.
    std::vector<std::string> lines;
    for (master.First(); !master.Eof(); master.Next()) {
      std::string line = master.FieldByName("id").AsString() + ":";
      for (detail.First(); !detail.Eof(); detail.Next())
        line += " " + detail.FieldByName("item").AsString() + " " + detail.FieldByName("qty").AsString();
      lines.push_back(line);
    }
    return lines;
  }

  // Members are built in the order declared and destroyed in reverse. The folder outlives root_,
  // so the database and its queries are gone before the folder is removed.
  ScratchFolder folder_;
  DataModule root_;
  // db_ is created after root_ is built, because it is declared after root_. It is the first
  // component root_ holds, which is what the error tests rely on when they clear index 1 onward.
  TSqliteDatabase& db_ = root_.Create<TSqliteDatabase>("Db");
};

TEST_F(SqliteTest, FieldsTakeTheirTypeFromTheDeclaredColumnTypeAndShowInTheUsersLanguage) {
  TSqlQuery& q = Query("Customers",
                       "select id, name, balance, credit, active, born, wake, seen, photo, big, "
                       "id * 2 as twice, balance / 2 as half from customers where id = 1");
  q.Open();
  struct Case {
    const char* field;
    FieldType type;
    const char* en;
    const char* de;
  } cases[] = {
      {"id", FieldType::Integer, "1", "1"},
      {"name", FieldType::String, "Müller & Söhne „日本“", "Müller & Söhne „日本“"},
      {"balance", FieldType::Float, "1234.5", "1234,5"},
      {"credit", FieldType::Currency, "12.25", "12,25"},
      {"active", FieldType::Boolean, "True", "True"},
      {"born", FieldType::Date, "12/31/2026", "31.12.2026"},
      {"wake", FieldType::Time, "09:30:05", "09:30:05"},
      {"seen", FieldType::DateTime, "12/31/2026 15:04:05", "31.12.2026 15:04:05"},
      {"photo", FieldType::Blob, "ABC", "ABC"},
      {"big", FieldType::Integer, "9007199254740993", "9007199254740993"},
      {"twice", FieldType::Integer, "2", "2"},  // an expression: typed by its first value
      {"half", FieldType::Float, "617.25", "617,25"},
  };
  // Twelve cases for twelve selected columns, so the query has no extra or missing field.
  ASSERT_EQ(q.FieldCount(), std::size(cases));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    const Field& f = q.FieldByName(c.field);
    // Type names are compared as strings so that a failure prints readable names.
    EXPECT_EQ(FieldTypeName(f.DataType()), std::string(FieldTypeName(c.type)));
    EXPECT_EQ(f.AsString(), c.en);
    // The guard ends with each pass of the loop, so the English check of the next field runs in
    // en-US again.
    LocaleGuard german("de-DE");
    EXPECT_EQ(f.AsString(), c.de);
  }
  EXPECT_EQ(q.FieldByName("balance").AsFloat(), 1234.5);
  // 9007199254740993 is 2^53 + 1, which a double cannot hold. An exact match shows the value was
  // read as a 64-bit integer.
  EXPECT_EQ(q.FieldByName("big").Value().AsInteger(), 9007199254740993);
  EXPECT_EQ(q.FieldByName("born").Value().AsDateTime(), DateTime::FromDate(2026, 12, 31));
}

TEST_F(SqliteTest, ValuesStoredInOtherFormsReadByTheColumnType) {
  TSqlQuery& q = Query("Stamps", "select at, flag, qty from stamps order by n");
  q.Open();
  std::vector<std::string> rows;
  // The loop starts with no First call: Open leaves the first row current.
  for (; !q.Eof(); q.Next())
    rows.push_back(q.Fields(0).AsString() + " | " + q.Fields(1).AsString() + " | " + q.Fields(2).AsString());
  const std::vector<std::string> expected = {
      "12/31/2026 15:04:05 | True | n/a",   // ISO text; a text in an integer column stays text
      "12/31/2026 15:04:05 | False | 5",    // "T" and "Z"
      "12/31/2026 15:04:05 | True | 2.5",   // a julian day number; a real in an integer column
      "12/31/2026 15:04:05 | False | -7",   // seconds since 1970
      "12/31/2026 15:04:05 | True | 0",     // fractions of seconds; any non-zero number is true
      "soon | maybe | ",                    // no date, no boolean: the text as it is
  };
  EXPECT_EQ(rows, expected);
}

TEST_F(SqliteTest, NullsShowAsEmptyTextAndZero) {
  TSqlQuery& q = Query("Customers", "select * from customers where id = 4");
  q.Open();
  for (std::size_t i = 0; i < q.FieldCount(); ++i) {
    const Field& f = q.Fields(i);
    // Customer 4 has an id and a region. Every other column of that row is null.
    if (f.FieldName() == "id" || f.FieldName() == "region") continue;
    SCOPED_TRACE(f.FieldName());
    EXPECT_TRUE(f.IsNull());
    EXPECT_EQ(f.AsString(), "");
    EXPECT_EQ(f.AsFloat(), 0);
  }
}

TEST_F(SqliteTest, DatesBeforeTheSerialEpochAndEmptyBlobs) {
  TSqlQuery& q = Query("Customers", "select seen, wake, photo, born from customers where id = 3");
  q.Open();
  // The expected -1.25 keeps the day in the whole part (day -1, one before serial 0) and the six
  // hours, a quarter day, in the fraction, even though the number is negative. This matches
  // 1899-12-29 06:00:00.
  EXPECT_EQ(q.FieldByName("seen").Value().AsDateTime().serial, -1.25);
  EXPECT_EQ(q.FieldByName("seen").AsString(), "12/29/1899 06:00:00");
  EXPECT_EQ(q.FieldByName("wake").AsString(), "00:00:00");
  EXPECT_EQ(q.FieldByName("born").AsString(), "1/1/1900");
  // x'' is a blob of length zero. It is not null, but it shows as empty text.
  EXPECT_FALSE(q.FieldByName("photo").IsNull());
  EXPECT_EQ(q.FieldByName("photo").AsString(), "");
}

TEST_F(SqliteTest, NavigationWithPriorAtTheStartAndAtAGroupBreak) {
  // The rows are ordered North 1, 2; South 3, 4; West 5.
  TSqlQuery& q = Query("Customers", "select id, region from customers order by region, id");
  q.Open();
  Field& id = q.FieldByName("id");
  Field& region = q.FieldByName("region");
  EXPECT_TRUE(q.Bof());
  // Prior on the first record stays there: Bof holds and id is still 1.
  q.Prior();
  EXPECT_TRUE(q.Bof());
  EXPECT_EQ(id.AsString(), "1");
  // Walk to the first record of the next region, look back at the end of the last group.
  std::string previous = region.AsString();
  while (!q.Eof() && region.AsString() == previous) q.Next();
  // The loop stops on the first record whose region differs from North, which is id 3.
  EXPECT_EQ(id.AsString(), "3");
  q.Prior();
  EXPECT_EQ(region.AsString(), "North");
  EXPECT_EQ(id.AsString(), "2");
  q.Next();
  EXPECT_EQ(id.AsString(), "3");
  // RecNo counts from 1, so id 3 in third place gives 3.
  EXPECT_EQ(q.RecNo(), 3);
  while (!q.Eof()) q.Next();
  EXPECT_EQ(id.AsString(), "5");  // the last record stays current
  EXPECT_EQ(q.RecNo(), 5);
  q.First();
  EXPECT_EQ(id.AsString(), "1");
  EXPECT_FALSE(q.IsEmpty());
}

TEST_F(SqliteTest, DetailQueriesFollowTheMasterAndReuseTheirStatement) {
  TSqlQuery& customers = Query("Customers", "select id, name from customers order by id");
  // :ID in capitals still finds the master field id, so parameter names are matched without regard
  // to case.
  TSqlQuery& orders =
      Query("Orders", "select item, qty from orders where customer_id = :ID order by id", &SourceOf(customers));
  customers.Open();
  orders.Open();
  const std::vector<std::string> expected = {"1: Apfel 3 Birne 1", "2: Kiwi 7", "3: Pflaume 2", "4: Traube 1", "5:"};
  EXPECT_EQ(Walk(customers, orders), expected);
  // Walk leaves the master on customer 5, and the detail follows it there.
  EXPECT_TRUE(orders.IsEmpty());  // customer 5 has no orders
  EXPECT_TRUE(orders.Eof());
  EXPECT_TRUE(orders.FieldByName("item").IsNull());
  // A second walk gives the same lines, so running the detail again for each record keeps its
  // results right.
  EXPECT_EQ(Walk(customers, orders), expected);
  // Ten detail runs count as one prepared statement. The detail statement is prepared once and
  // only its parameter changes.
  EXPECT_EQ(db_.PreparedCount(), 2);  // one statement for the master, one for every detail run
}

// A report cell remembers where its field was found; the memory holds only while the dataset
// keeps its fields, so a query run again with other columns is searched again.
TEST_F(SqliteTest, ARememberedFieldLastsAsLongAsTheDatasetsFields) {
  TSqlQuery& q = Query("Q", "select id, name from customers order by id");
  q.Open();
  brelix::platform::FieldLookup lookup;
  // A new lookup points nowhere until a FieldByName call fills it.
  EXPECT_EQ(q.RememberedField(lookup), nullptr);
  // "NAME" finds the field name, so the search ignores case. The lookup then remembers that field.
  EXPECT_EQ(q.FieldByName("NAME", lookup).AsString(), "Müller & Söhne „日本“");
  q.Refresh();  // the same columns: the same fields
  ASSERT_NE(q.RememberedField(lookup), nullptr);
  EXPECT_EQ(q.RememberedField(lookup), &q.FieldByName("name"));
  StringList text;
  text.SetText("select name, id from customers order by id desc");
  // The new SQL puts name first. Open rebuilds the fields, so the remembered pointer no longer
  // holds.
  q.SetSQL(text);
  q.Open();
  EXPECT_EQ(q.RememberedField(lookup), nullptr);
  EXPECT_EQ(q.FieldByName("name", lookup).AsString(), q.Fields(0).AsString());
  TSqlQuery& other = Query("Other", "select name from customers");
  other.Open();
  // The lookup belongs to the dataset that filled it. Another query with a name field still gets
  // null.
  EXPECT_EQ(other.RememberedField(lookup), nullptr);
}

TEST_F(SqliteTest, AMasterWithoutRecordsLeavesTheDetailEmpty) {
  TSqlQuery& customers = Query("Customers", "select id from customers where id < 0");
  TSqlQuery& orders = Query("Orders", "select item, qty from orders where customer_id = :id", &SourceOf(customers));
  customers.Open();
  orders.Open();
  EXPECT_TRUE(customers.IsEmpty());
  EXPECT_TRUE(orders.IsEmpty());
  EXPECT_TRUE(orders.Eof());
  // The master loop never runs on an empty master, so Walk returns no lines at all.
  EXPECT_TRUE(Walk(customers, orders).empty());
}

TEST_F(SqliteTest, ParametersAreBoundNotPasted) {
  struct Case {
    const char* sql;
    Variant value;
    const char* first;  // the first field of the first row; "" for no row
  } cases[] = {
      {"select name from customers where name = :p", "O'Brien", "O'Brien"},
      {"select name from customers where name = :p", "x' or '1'='1", ""},
      {"select name from customers where name = :p", "Müller & Söhne „日本“", "Müller & Söhne „日本“"},
      {"select name from customers where id = :p", Variant(std::int64_t{2}), "O'Brien"},
      {"select name from customers where balance > :p", 1e19, "Zed"},
      {"select name from customers where active = :p", false, "O'Brien"},
      {"select name from customers where born = :p", DateTime::FromDate(1999, 1, 2), "O'Brien"},
      {"select name from customers where seen = :p", DateTime::FromDateTime(2026, 12, 31, 15, 4, 5), "Müller & Söhne „日本“"},
      {"select count(*) from customers where name is :p", Variant::MakeNull(), "1"},
      {"select count(*) from customers where name = ':p' or id = :p", Variant(std::int64_t{5}), "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    // A local query that root_ does not own, so each case starts fresh without a name clash.
    TSqlQuery query;
    query.SetDatabase(&db_);
    StringList text;
    text.SetText(c.sql);
    query.SetSQL(text);
    // "P" sets the :p of the SQL, again without regard to case.
    query.SetParam("P", c.value);
    query.Open();
    EXPECT_EQ(query.IsEmpty() ? "" : query.Fields(0).AsString(), c.first);
  }
}

TEST_F(SqliteTest, ErrorsNameTheComponentsAndCarrySqlitesText) {
  // A text file that SQLite refuses with its own "file is not a database".
  std::ofstream(folder_.Path() / "notes.db") << "these are notes, not a database\n";
  struct Case {
    const char* what;
    std::function<void()> action;
    std::vector<std::string> parts;
  } cases[] = {
      {"missing file",
       [&] {
         // A relative name is resolved against ProgramFolder(), as the expected path shows.
         db_.SetFileName("missing.db");
         db_.SetConnected(true);
       },
       {"Db: ", (ProgramFolder() / "missing.db").string(), "does not exist"}},
      {"no database", [&] { db_.SetFileName((folder_.Path() / "notes.db").string()); db_.SetConnected(true); },
       {"Db: ", (folder_.Path() / "notes.db").string(), "file is not a database"}},
      {"no file name", [&] { db_.SetFileName(""); db_.SetConnected(true); }, {"Db: no FileName is set"}},
      {"unknown table", [&] { Query("Q", "select * from nowhere").Open(); },
       {"Q: Db: cannot prepare SQL: no such table: nowhere"}},
      {"syntax", [&] { Query("Q", "selec 1").Open(); }, {"Q: Db: cannot prepare SQL: ", "near \"selec\": syntax error"}},
      {"failing step", [&] { Query("Q", "select abs(-9223372036854775807 - 1)").Open(); },
       {"Q: Db: cannot run SQL: integer overflow"}},
      {"two statements", [&] { Query("Q", "select 1; select 2").Open(); }, {"Q: Db: ", "more than one statement"}},
      {"own placeholders", [&] { Query("Q", "select * from customers where id = ?").Open(); },
       {"Q: Db: ", "placeholders of its own"}},
      {"detail parameter without a master field",
       [&] {
         TSqlQuery& customers = Query("Customers", "select id from customers");
         customers.Open();
         Query("Orders", "select * from orders where customer_id = :customer", &SourceOf(customers)).Open();
       },
       {"Orders: parameter :customer has no field of that name in the master Customers"}},
      {"script", [&] { db_.ExecuteScript("insert into nowhere values (1)"); },
       {"Db: cannot run SQL: no such table: nowhere"}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string message = DatabaseError(c.action);
    ASSERT_FALSE(message.empty());
    // Each part may appear anywhere in the message. The message is printed when a part is missing.
    for (const std::string& part : c.parts) EXPECT_NE(message.find(part), std::string::npos) << message;
    // Leave a working database and no queries for the next case.
    while (root_.ComponentCount() > 1) root_.DestroyComponent(root_.Components(1));
    // Cases change the file name, so the working file is set again before the next case.
    db_.SetFileName(File().string());
  }
  // Opening a missing file must fail without creating it.
  EXPECT_FALSE(fs::exists(ProgramFolder() / "missing.db"));  // a missing file is not created
}

TEST_F(SqliteTest, ReportQueriesCannotChangeTheFile) {
  const std::string before = FileBytes(File());
  const fs::path other = folder_.Path() / "other.db";
  const std::string refused = "cannot run SQL: the statement would change the database, and report queries only read it";
  struct Case {
    std::string sql;
    std::string part;
  } cases[] = {
      {"update customers set name = 'x'", refused},
      {"insert into orders (customer_id, item, qty) values (1, 'x', 1) returning id", refused},
      {"delete from orders", refused},
      {"create table notes (n integer)", refused},
      {"create temp table notes (n integer)", refused},
      {"drop table orders", refused},
      {"pragma user_version = 7", refused},
      // The attached file would open with the query connection's access: read-only, not made.
      {"attach database '" + other.string() + "' as other", "cannot run SQL: unable to open database: " + other.string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    const std::string message = DatabaseError([&] { Query("Q", c.sql).Open(); });
    // Every message names the query first, then the database.
    EXPECT_NE(message.find("Q: Db: " + c.part), std::string::npos) << message;
    while (root_.ComponentCount() > 1) root_.DestroyComponent(root_.Components(1));
  }
  // Disconnecting first means the bytes are compared with no connection holding the file.
  db_.SetConnected(false);
  EXPECT_EQ(FileBytes(File()), before);
  EXPECT_FALSE(fs::exists(other));
  // Scripts of the host still write.
  db_.ExecuteScript("delete from orders");
  TSqlQuery& count = Query("Count", "select count(*) as n from orders");
  count.Open();
  EXPECT_EQ(count.FieldByName("n").AsString(), "0");
}

TEST_F(SqliteTest, AFileLockedByAnotherProgramIsReportedAfterAWait) {
  TSqlQuery& q = Query("Q", "select count(*) as n from orders");
  const std::string locked =
      "the database file '" + File().string() + "' is locked by another program (waited 5 s)";
  struct Case {
    const char* what;
    std::function<void()> before;  // while the file is free
    std::function<void()> action;  // while it is locked
    std::string part;
  } cases[] = {
      {"connecting", [&] { db_.SetConnected(false); }, [&] { db_.SetConnected(true); },
       "Db: cannot open the database: " + locked},
      {"running a query prepared before",
       [&] {
         // Opening and closing before the lock prepares the statement, so the later Open only has
         // to run it.
         q.Open();
         q.Close();
       },
       [&] { q.Open(); }, "Q: Db: cannot run SQL: " + locked},
  };
  // A second connection, outside root_, that takes the lock.
  TSqliteDatabase locker;
  locker.SetFileName(File().string());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.before();
    // An exclusive transaction keeps other connections from reading the file until it ends.
    locker.ExecuteScript("begin exclusive");
    const auto start = std::chrono::steady_clock::now();
    const std::string message = DatabaseError(c.action);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The rollback frees the file before the checks, so q.Open below can read the five orders.
    locker.ExecuteScript("rollback");
    EXPECT_NE(message.find(c.part), std::string::npos) << message;
    // The bounds of 4 and 15 seconds bracket the 5 s wait named in the message.
    EXPECT_GE(seconds, 4);  // it waited for the lock to go
    EXPECT_LT(seconds, 15);
    q.Open();  // and reads once the file is free
    EXPECT_EQ(q.FieldByName("n").AsString(), "5");
    q.Close();
  }
}

TEST_F(SqliteTest, StatementsOutliveTheirConnection) {
  TSqlQuery& q = Query("Customers", "select id from customers order by id");
  q.Open();
  // The connection closes while the query holds an open result.
  db_.SetConnected(false);
  q.Next();
  EXPECT_EQ(q.FieldByName("id").AsString(), "2");  // the open result still reads
  // Refresh opens the connection again and prepares the statement anew. That gives two prepared
  // statements and puts the query back on id 1.
  q.Refresh();                                     // reconnects and prepares again
  EXPECT_TRUE(db_.Connected());
  EXPECT_EQ(db_.PreparedCount(), 2);
  EXPECT_EQ(q.FieldByName("id").AsString(), "1");
  // Destroying the database closes the query that used it. Opening it again then fails for want of
  // a database.
  root_.DestroyComponent(db_);
  EXPECT_FALSE(q.Active());
  EXPECT_NE(DatabaseError([&] { q.Open(); }).find("no database"), std::string::npos);
}

TEST_F(SqliteTest, AFormFileWiresDatabaseQueriesAndDataSource) {
  // The three SQL.Strings lines make one statement. A doubled quote inside a form string stands
  // for one quote, so the query reads region <> 'West' and leaves out customer 5.
  const char* form = R"(object Shop: TDataModule
  object Db: TSqliteDatabase
    FileName = 'shop.db'
  end
  object Customers: TSqlQuery
    Database = Db
    SQL.Strings = (
      'select id, name from customers'
      'where region <> ''West'''
      'order by id')
  end
  object CustomersSource: TDataSource
    DataSet = Customers
  end
  object Orders: TSqlQuery
    Database = Db
    DataSource = CustomersSource
    SQL.Strings = (
      'select item, qty from orders where customer_id = :id order by id')
  end
end
)";
  // The relative FileName 'shop.db' is resolved against this folder, so FullPath equals the
  // fixture's file.
  SetProgramFolder(folder_.Path());
  // The folder is reset to empty at the end of the test, and also when it leaves early by an
  // exception.
  struct RestoreFolder {
    ~RestoreFolder() { SetProgramFolder({}); }
  } restore;
  std::unique_ptr<Component> shop = LoadFormText(form, folder_.Path() / "shop.form");
  // dynamic_cast to a reference throws std::bad_cast if the component found has another type.
  auto& db = dynamic_cast<TSqliteDatabase&>(*shop->FindComponent("Db"));
  EXPECT_EQ(db.FileName(), "shop.db");
  EXPECT_EQ(db.FullPath(), File());
  auto& customers = dynamic_cast<TSqlQuery&>(*shop->FindComponent("Customers"));
  auto& orders = dynamic_cast<TSqlQuery&>(*shop->FindComponent("Orders"));
  customers.Open();
  orders.Open();
  // Customer 5 is in West and is missing here, unlike the fixture's master and detail test.
  const std::vector<std::string> expected = {"1: Apfel 3 Birne 1", "2: Kiwi 7", "3: Pflaume 2", "4: Traube 1"};
  EXPECT_EQ(Walk(customers, orders), expected);
}

}  // namespace
