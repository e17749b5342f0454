// The PostgreSQL driver against a real server (the private one scripts/pg-test-server.sh starts
// for the pg fixture): field types and their text forms, navigation, master/detail queries
// sharing one connection, nulls, bound parameters, streaming of large results, errors with the
// server's own text, statements that outlive their connection, a form file, and the guards of a
// report run: read-only queries, a statement timeout, a connect timeout, a server that stops
// answering and TCP keepalives.
//
// Each test has its own connection, so its temporary tables are its own.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "data/pg_database.h"
#include "data/sql_query.h"
#include "platform/component.h"
#include "platform/dataset.h"
#include "platform/form_reader.h"
#include "platform/form_writer.h"
#include "platform/locale.h"
#include "runtime/Brelix.h"
#include "tests/support/value_report.h"
#include "xlsx/workbook.h"

using namespace brelix::platform;
using brelix::data::TPgDatabase;
using brelix::data::TSqlQuery;

namespace {

// Orders of three customers; order 3 has no items.
const char* const kShop = R"sql(
  set time zone 'UTC';
  create temp table orders (order_no int primary key, customer text, region text);
  insert into orders values (1, 'Müller & Söhne „日本“', 'North'), (2, 'O''Brien', 'North'),
                            (3, 'Zed', 'South'), (4, 'Ånström', 'South');
  create temp table items (order_no int, item text, qty int);
  insert into items values (1, 'Apfel', 3), (1, 'Birne', 1), (2, 'Kiwi', 7), (4, 'Traube', 2);
)sql";

// True when CI is set to something other than "", "false" or "0": CI=true counts, CI=0 does not.
// SetUp uses it to fail instead of skip when the server is missing.
bool InCi() {
  const char* ci = std::getenv("CI");
  return ci && *ci && std::string(ci) != "false" && std::string(ci) != "0";
}

// The connection string of the test server, or "" with the reason in why.
std::string TestConnInfo(std::string& why) {
  // Only the first line of the file named here is read; the path comes from the environment so
  // each run can point at its own server.
  const char* file = std::getenv("BRELIX_PG_CONNINFO_FILE");
  if (!file || !*file) {
    why = "BRELIX_PG_CONNINFO_FILE is not set (run the tests through ctest)";
    return "";
  }
  std::ifstream in(file);
  std::string conninfo;
  // A missing file, a read error and an empty first line all count as no server; the reason names
  // the file.
  if (!in || !std::getline(in, conninfo) || conninfo.empty()) {
    why = std::string("no connection string in ") + file + " (scripts/pg-test-server.sh start writes it)";
    return "";
  }
  return conninfo;
}

// Switches the current locale for one scope and restores the previous tag in the destructor, so a
// failed expectation inside the scope still leaves the old locale for what follows.
struct LocaleGuard {
  explicit LocaleGuard(const char* tag) : before(CurrentLocale().tag) { SetCurrentLocale(tag); }
  ~LocaleGuard() { SetCurrentLocale(before); }
  std::string before;
};

// The message of the EDatabaseError that action raises ("" when it raises none).
std::string DatabaseError(const std::function<void()>& action) {
  // Only EDatabaseError is caught; any other exception leaves the action and fails the test as an
  // error.
  try {
    action();
  } catch (const EDatabaseError& e) {
    return e.what();
  }
  return "";
}

// A port on 127.0.0.1 that nothing listens on: one the system just gave out and took back.
int ClosedPort() {
  // Binding to port 0 on loopback (the zeroed address) lets the system pick a free port, which
  // getsockname reads back; closing the socket leaves nobody listening there. If bind or
  // getsockname fails, port 1 is returned instead.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    close(fd);
    return 1;
  }
  close(fd);
  return ntohs(address.sin_port);
}

// A TCP listener on 127.0.0.1 whose connections wait in its backlog and never get an answer,
// as from a server that froze.
class SilentServer {
 public:
  // The socket listens with a backlog of 8 but never accepts, so the kernel completes the TCP
  // handshake and a client connects yet never gets a byte back. port_ stays 0 when any step fails,
  // which the test asserts against.
  SilentServer() : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), size) == 0 && listen(fd_, 8) == 0 &&
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) == 0)
      port_ = ntohs(address.sin_port);
  }
  ~SilentServer() { close(fd_); }
  // Copies are deleted so the descriptor is closed by exactly one destructor.
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;
  int Port() const { return port_; }

 private:
  int fd_;
  int port_ = 0;
};

// The value of keyword in a connection string of plain "keyword=value" words ("" for none).
std::string SettingOf(const std::string& conninfo, const std::string& keyword) {
  // The key must start the string or follow a space, so "port" does not match inside a longer
  // keyword that ends in "port". For "host=/tmp port=5432", "host" gives the 4 characters before
  // the space, "/tmp"; "port" finds no later space, so the too-large length makes substr run to
  // the end, "5432".
  const std::string key = keyword + "=";
  for (std::size_t at = conninfo.find(key); at != std::string::npos; at = conninfo.find(key, at + 1))
    if (at == 0 || conninfo[at - 1] == ' ') return conninfo.substr(at + key.size(), conninfo.find(' ', at) - at - key.size());
  return "";
}

// Stops a process (SIGSTOP) and lets it go on (SIGCONT) however the test ends.
class StoppedProcess {
 public:
  // The pid > 0 check matters because kill with 0 or a negative pid signals whole process groups;
  // stopped_ is true only if SIGSTOP was delivered.
  explicit StoppedProcess(pid_t pid) : pid_(pid), stopped_(pid > 0 && kill(pid, SIGSTOP) == 0) {}
  ~StoppedProcess() { Resume(); }
  StoppedProcess(const StoppedProcess&) = delete;
  StoppedProcess& operator=(const StoppedProcess&) = delete;
  bool Stopped() const { return stopped_; }
  // Sends SIGCONT at most once, whether Resume is called by the test, by the destructor or by
  // both.
  void Resume() {
    if (stopped_) kill(pid_, SIGCONT);
    stopped_ = false;
  }

 private:
  pid_t pid_;
  bool stopped_;
};

// The keepalive settings of this process's TCP socket on the local port: SO_KEEPALIVE,
// TCP_KEEPIDLE, TCP_KEEPINTVL, TCP_KEEPCNT; empty when no socket has that port.
std::vector<int> KeepalivesOfSocket(int port) {
  // Walks this process's descriptors. getsockname fails on files and the directory's own handle,
  // so only sockets bound to the given local port are read, and only the first one found counts. A
  // getsockopt that fails leaves -1 in its place.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::atoi(entry.path().filename().c_str());
    sockaddr_in address{};
    socklen_t size = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0 || address.sin_family != AF_INET ||
        ntohs(address.sin_port) != port)
      continue;
    std::vector<int> values;
    const std::pair<int, int> options[] = {
        {SOL_SOCKET, SO_KEEPALIVE}, {IPPROTO_TCP, TCP_KEEPIDLE}, {IPPROTO_TCP, TCP_KEEPINTVL}, {IPPROTO_TCP, TCP_KEEPCNT}};
    for (const auto& [level, option] : options) {
      int value = -1;
      socklen_t length = sizeof value;
      getsockopt(fd, level, option, &value, &length);
      values.push_back(value);
    }
    return values;
  }
  return {};
}

// How long action takes, in seconds.
double SecondsOf(const std::function<void()>& action) {
  // steady_clock, so a change of the wall clock during the action cannot distort the time.
  const auto start = std::chrono::steady_clock::now();
  action();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The resident memory of this process.
long ResidentBytes() {
  long pages = 0, resident = 0;
  // The second number of statm is the resident page count, turned into bytes with the page size.
  std::ifstream("/proc/self/statm") >> pages >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

// Every test gets its own DataModule and therefore its own TPgDatabase and connection; all queries
// are created in root_ and go with it.
class PgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    conninfo_ = TestConnInfo(why);
    if (conninfo_.empty()) {
      // GTEST_SKIP in SetUp skips the test body; under CI a missing server is a failure instead.
      if (InCi()) FAIL() << "PostgreSQL test server not available: " << why;
      GTEST_SKIP() << "PostgreSQL test server not available: " << why;
    }
    db_.SetConnectionString(conninfo_);
    // The shop tables are temporary, so they exist only in this connection's session and vanish
    // when it closes.
    db_.ExecuteScript(kShop);
  }

  TSqlQuery& Query(const char* name, const std::string& sql, DataSource* master = nullptr) {
    return QueryOn(db_, name, sql, master);
  }
  TSqlQuery& QueryOn(TPgDatabase& db, const char* name, const std::string& sql, DataSource* master = nullptr) {
    // The query is owned by root_. The tests that create several queries of one name destroy the
    // earlier one before reusing the name.
    auto& query = root_.Create<TSqlQuery>(name);
    query.SetDatabase(&db);
    StringList text;
    text.SetText(sql);
    query.SetSQL(text);
    if (master) query.SetDataSource(master);
    return query;
  }

  DataSource& SourceOf(DataSet& dataset) {
    auto& source = root_.Create<DataSource>(dataset.Name() + "Source");
    source.SetDataSet(&dataset);
    return source;
  }

  // "order_no: item qty, item qty" for every master record, walking master and detail.
  static std::vector<std::string> Walk(DataSet& master, DataSet& detail) {
    // Only the master is moved here; each detail.First() sees the rows the detail fetched for the
    // current master record. Order 3, without items, gives the line "3:".
    std::vector<std::string> lines;
    for (master.First(); !master.Eof(); master.Next()) {
      std::string line = master.FieldByName("order_no").AsString() + ":";
      for (detail.First(); !detail.Eof(); detail.Next())
        line += " " + detail.FieldByName("item").AsString() + " " + detail.FieldByName("qty").AsString();
      lines.push_back(line);
    }
    return lines;
  }

  std::string conninfo_;
  DataModule root_;
  // root_ is declared before db_, so it exists when db_ is created in it, and db_ is its first
  // component. The cleanup loops that destroy every component after index 0 rely on that to keep
  // the database.
  TPgDatabase& db_ = root_.Create<TPgDatabase>("Db");
};

TEST_F(PgTest, FieldsTakeTheirTypeFromTheColumnTypeAndShowInTheUsersLanguage) {
  struct Case {
    const char* expression;
    FieldType type;
    const char* en;
    const char* de;
  } cases[] = {
      {"true", FieldType::Boolean, "True", "True"},
      {"7::int2", FieldType::Integer, "7", "7"},
      {"(-2147483648)::int4", FieldType::Integer, "-2147483648", "-2147483648"},
      {"9007199254740993::int8", FieldType::Integer, "9007199254740993", "9007199254740993"},
      {"0.1::float4", FieldType::Float, "0.1", "0,1"},
      {"1234.5::float8", FieldType::Float, "1234.5", "1234,5"},
      {"1e20::float8", FieldType::Float, "1E+20", "1E+20"},
      {"12345.67::numeric(10, 2)", FieldType::Currency, "12345.67", "12345,67"},
      {"(-1234.5)::money", FieldType::Currency, "-1234.5", "-1234,5"},
      {"date '2026-12-31'", FieldType::Date, "12/31/2026", "31.12.2026"},
      {"date 'infinity'", FieldType::Date, "infinity", "infinity"},  // no serial: the text
      {"time '09:30:05'", FieldType::Time, "09:30:05", "09:30:05"},
      {"timetz '23:59:59+02'", FieldType::Time, "23:59:59", "23:59:59"},
      {"timestamp '2026-12-31 15:04:05'", FieldType::DateTime, "12/31/2026 15:04:05", "31.12.2026 15:04:05"},
      // Shown in the session's time zone (UTC here).
      {"timestamptz '2026-12-31 15:04:05.4+01'", FieldType::DateTime, "12/31/2026 14:04:05", "31.12.2026 14:04:05"},
      {"timestamp '1899-12-29 06:00'", FieldType::DateTime, "12/29/1899 06:00:00", "29.12.1899 06:00:00"},
      {"'\\x414243'::bytea", FieldType::Blob, "ABC", "ABC"},
      {"'Grüße, 日本語 😀'::text", FieldType::String, "Grüße, 日本語 😀", "Grüße, 日本語 😀"},
      {"'ab'::char(4)", FieldType::String, "ab  ", "ab  "},
      {"'ab'::varchar(9)", FieldType::String, "ab", "ab"},
      {"interval '1 day 02:00'", FieldType::String, "1 day 02:00:00", "1 day 02:00:00"},
      {"'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'::uuid", FieldType::String, "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11",
       "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11"},
  };
  // All cases go into one select with columns c0, c1, …, e.g. "select true as c0, 7::int2 as c1,
  // …", so the column index equals the case index.
  std::string sql = "select ";
  for (std::size_t i = 0; i < std::size(cases); ++i)
    sql += (i ? ", " : "") + std::string(cases[i].expression) + " as c" + std::to_string(i);
  TSqlQuery& q = Query("Values", sql);
  q.Open();
  ASSERT_EQ(q.FieldCount(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.expression);
    const Field& f = q.Fields(i);
    // Types are compared by name so a mismatch prints readable names.
    EXPECT_EQ(FieldTypeName(f.DataType()), std::string(FieldTypeName(c.type)));
    EXPECT_EQ(f.AsString(), c.en);
    // Created inside the loop body, the guard puts de-DE in force only for the second check and
    // restores en-US before the next case.
    LocaleGuard german("de-DE");
    EXPECT_EQ(f.AsString(), c.de);
  }
  // 9007199254740993 is 2^53 + 1, which no double holds, so the exact value proves int8 is kept as
  // an integer.
  EXPECT_EQ(q.Fields(3).Value().AsInteger(), 9007199254740993);
  EXPECT_EQ(q.Fields(5).AsFloat(), 1234.5);
  EXPECT_EQ(q.Fields(9).Value().AsDateTime(), DateTime::FromDate(2026, 12, 31));
  // Case 15 is 1899-12-29 06:00. Its serial -1.25 is day -1 with the 0.25 of 06:00 added away from
  // zero, not -0.75.
  EXPECT_EQ(q.Fields(15).Value().AsDateTime().serial, -1.25);
  EXPECT_EQ(q.Fields(0).Value().AsBoolean(), true);
}

TEST_F(PgTest, NullsKeepTheirColumnTypeAndShowAsEmptyTextAndZero) {
  // Every null is cast, so the column type still comes from the cast even though no row carries a
  // value.
  TSqlQuery& q = Query("Nulls", "select null::int as i, null::text as t, null::date as d, null::bool as b, "
                                "null::numeric as n, null::bytea as x");
  q.Open();
  const FieldType types[] = {FieldType::Integer, FieldType::String, FieldType::Date,
                             FieldType::Boolean, FieldType::Currency, FieldType::Blob};
  ASSERT_EQ(q.FieldCount(), std::size(types));
  for (std::size_t i = 0; i < q.FieldCount(); ++i) {
    const Field& f = q.Fields(i);
    SCOPED_TRACE(f.FieldName());
    EXPECT_EQ(f.DataType(), types[i]);
    EXPECT_TRUE(f.IsNull());
    EXPECT_EQ(f.AsString(), "");
    EXPECT_EQ(f.AsFloat(), 0);
  }
}

// Ordered by region, then number, the rows are 1 and 2 (North), then 3 and 4 (South). Prior on the
// first record keeps Bof and record 1.
TEST_F(PgTest, NavigationWithPriorAtTheStartAndAtAGroupBreak) {
  TSqlQuery& q = Query("Orders", "select order_no, region from orders order by region, order_no");
  q.Open();
  Field& no = q.FieldByName("order_no");
  Field& region = q.FieldByName("region");
  EXPECT_TRUE(q.Bof());
  q.Prior();
  EXPECT_TRUE(q.Bof());
  EXPECT_EQ(no.AsString(), "1");
  const std::string first_region = region.AsString();
  while (!q.Eof() && region.AsString() == first_region) q.Next();
  // The loop stops on the first South record, order 3.
  EXPECT_EQ(no.AsString(), "3");
  q.Prior();  // back across the group break
  EXPECT_EQ(region.AsString(), "North");
  EXPECT_EQ(no.AsString(), "2");
  q.Next();
  EXPECT_EQ(no.AsString(), "3");
  // RecNo counts from 1, so record 3 is order 3.
  EXPECT_EQ(q.RecNo(), 3);
  while (!q.Eof()) q.Next();
  EXPECT_EQ(no.AsString(), "4");  // the last record stays current
  q.First();
  EXPECT_EQ(no.AsString(), "1");
}

// The SQL names :Order_No while the master field is order_no, so the parameter only binds if names
// match without regard to case.
TEST_F(PgTest, DetailQueriesFollowTheMasterAndReuseTheirStatement) {
  TSqlQuery& orders = Query("Orders", "select order_no, customer from orders order by order_no");
  TSqlQuery& items =
      Query("Items", "select item, qty from items where order_no = :Order_No order by item", &SourceOf(orders));
  orders.Open();
  items.Open();
  const std::vector<std::string> expected = {"1: Apfel 3 Birne 1", "2: Kiwi 7", "3:", "4: Traube 2"};
  // Walking twice gives the same lines, so re-running the detail for a master record repeats its
  // result.
  EXPECT_EQ(Walk(orders, items), expected);
  EXPECT_EQ(Walk(orders, items), expected);
  orders.First();
  orders.Next();
  orders.Next();  // order 3 has no items
  EXPECT_TRUE(items.IsEmpty());
  EXPECT_TRUE(items.Eof());
  EXPECT_TRUE(items.FieldByName("item").IsNull());
  // One prepare for the master and one for the detail, however many master records the detail ran
  // for.
  EXPECT_EQ(db_.PreparedCount(), 2);  // one statement for the master, one for every detail run
}

TEST_F(PgTest, DetailsRunWhileALargeMasterIsStillBeingRead) {
  // The master spans several fetches; every detail run shares the master's connection.
  TSqlQuery& numbers = Query("Numbers", "select n as order_no from generate_series(1, 1100) n");
  // :order_no appears twice in the detail, and both places take the current master value.
  TSqlQuery& parts = Query("Parts", "select m as item, :order_no::int * m as qty from generate_series(1, :order_no % 3) m",
                           &SourceOf(numbers));
  numbers.Open();
  parts.Open();
  std::int64_t masters = 0, details = 0, sum = 0;
  for (; !numbers.Eof(); numbers.Next(), ++masters)
    for (parts.First(); !parts.Eof(); parts.Next(), ++details) sum += parts.FieldByName("qty").Value().AsInteger();
  EXPECT_EQ(masters, 1100);
  // For n from 1 to 1100, 367 values leave remainder 1 (one row each) and 367 leave remainder 2
  // (two rows each), so 367 + 734 = 1101 detail rows.
  EXPECT_EQ(details, 1101);  // n % 3 rows for each n: 0 for every third
  std::int64_t expected_sum = 0;
  for (int n = 1; n <= 1100; ++n)
    for (int m = 1; m <= n % 3; ++m) expected_sum += n * m;
  EXPECT_EQ(sum, expected_sum);
  EXPECT_EQ(db_.PreparedCount(), 2);
}

TEST_F(PgTest, AMasterWithoutRecordsLeavesTheDetailEmpty) {
  TSqlQuery& orders = Query("Orders", "select order_no from orders where order_no < 0");
  TSqlQuery& items = Query("Items", "select item, qty from items where order_no = :order_no", &SourceOf(orders));
  // A detail opened under an empty master must open empty instead of failing for lack of a
  // parameter value.
  orders.Open();
  items.Open();
  EXPECT_TRUE(orders.IsEmpty());
  EXPECT_TRUE(items.IsEmpty());
  EXPECT_TRUE(Walk(orders, items).empty());
}

// Every case runs under en-US and de-DE. A value pasted into the SQL would either break the
// statement or, in de-DE, carry a decimal comma, and the injection texts would change what runs.
TEST_F(PgTest, ParametersAreBoundNotPastedInEveryLanguage) {
  struct Case {
    const char* sql;
    Variant value;
    const char* result;  // the first field of the first row, as text; "" for no row
  } cases[] = {
      {"select :p::text", "O'Brien'; drop table orders; --", "O'Brien'; drop table orders; --"},
      {"select customer from orders where customer = :p", "O'Brien", "O'Brien"},
      {"select customer from orders where customer = :p", "x' or '1'='1", ""},
      {"select order_no from orders where customer = :p", "Müller & Söhne „日本“", "1"},
      {"select :p::text = 'Grüße, 日本語 😀'", "Grüße, 日本語 😀", "True"},
      {"select :p::int8 + 1", Variant(std::int64_t{9007199254740992}), "9007199254740993"},
      {"select :p::float8 = 0.30000000000000004", 0.1 + 0.2, "True"},  // full precision, a point
      {"select :p::float8 = 'Infinity'", HUGE_VAL, "True"},
      {"select :p::numeric = 1234.5", 1234.5, "True"},
      {"select not :p::bool", false, "True"},
      {"select :p::date = date '1999-01-02'", DateTime::FromDate(1999, 1, 2), "True"},
      {"select :p::timestamp = timestamp '2026-12-31 15:04:05.25'", DateTime::FromDateTime(2026, 12, 31, 15, 4, 5.25),
       "True"},
      {"select :p::timestamp = timestamp '1899-12-29 06:00'", DateTime{-1.25}, "True"},
      {"select :p::time = time '06:00'", DateTime{0.25}, "True"},
      {"select :p::int is null", Variant::MakeNull(), "True"},
      {"select ':p' || :p::text || '::int'", "x", ":px::int"},  // quoted text is no parameter
      {"select count(*) from orders where region = :p::text::varchar(5) or order_no = :p::int", "2", "1"},
  };
  for (const char* tag : {"en-US", "de-DE"}) {
    LocaleGuard locale(tag);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(tag) + ": " + c.sql);
      // A query of its own, outside root_, destroyed at the end of each pass.
      TSqlQuery query;
      query.SetDatabase(&db_);
      StringList text;
      text.SetText(c.sql);
      query.SetSQL(text);
      // The parameter is set as "P" while the SQL writes ":p", so this binding also depends on
      // names matching regardless of case.
      query.SetParam("P", c.value);
      query.Open();
      // An empty result compares as "", as in the case whose injected condition must find nothing.
      EXPECT_EQ(query.IsEmpty() ? "" : query.Fields(0).AsString(), c.result);
    }
  }
  TSqlQuery& orders = Query("Orders", "select count(*) as n from orders");
  orders.Open();
  // Still four orders: the quoted "drop table" in a parameter ran only as text.
  EXPECT_EQ(orders.FieldByName("n").AsString(), "4");  // nothing was dropped
}

TEST_F(PgTest, LargeResultsStreamWithoutBeingHeld) {
  const long before = ResidentBytes();
  long peak = before;
  // About 200000 rows of over 200 bytes each; the memory check below only passes if rows are not
  // all kept at once.
  TSqlQuery& q = Query("Big", "select n, repeat('x', 200) as pad from generate_series(1, 200000) n");
  q.Open();
  std::int64_t count = 0, sum = 0;
  for (; !q.Eof(); q.Next()) {
    ++count;
    sum += q.Fields(0).Value().AsInteger();
    // Resident memory is sampled every 10000 rows, and the largest value is kept.
    if (count % 10000 == 0) peak = std::max(peak, ResidentBytes());
  }
  EXPECT_EQ(count, 200000);
  // The sum 1 + … + 200000 = 200000 · 200001 / 2 = 20000100000, which fits in int64.
  EXPECT_EQ(sum, std::int64_t{200000} * 200001 / 2);
  EXPECT_EQ(q.Fields(1).AsString().size(), 200u);
#if !defined(__SANITIZE_ADDRESS__)
  // Held whole, the rows would take some 50 MB; streamed, a fetch at a time.
  EXPECT_LT(peak - before, 16L << 20) << "resident memory grew while walking the rows";
#endif

  // Closing a result before its end leaves the connection ready for the next query.
  q.Close();
  // The reopened query starts again at row 1, so one Next gives 2.
  q.Open();
  q.Next();
  EXPECT_EQ(q.Fields(0).AsString(), "2");
  q.Close();
  TSqlQuery& orders = Query("Orders", "select count(*) as n from orders");
  orders.Open();
  EXPECT_EQ(orders.FieldByName("n").AsString(), "4");
}

TEST_F(PgTest, RowsArriveBeforeALaterRowFails) {
  // A result read at once would fail on open; a streamed one fails where the bad row comes.
  TSqlQuery& q = Query("Q", "select 1000 / (1600 - n) as r from generate_series(1, 2000) n");
  q.Open();
  std::int64_t read = 1;
  const std::string message = DatabaseError([&] {
    for (; !q.Eof(); q.Next()) ++read;
  });
  EXPECT_NE(message.find("division by zero"), std::string::npos) << message;
  // The error must come only after at least one full fetch was read, yet before row 1600, so rows
  // were delivered as they arrived and not all at Open.
  EXPECT_GE(read, TPgDatabase::kFetchRows);
  EXPECT_LT(read, 1600);
  q.Close();
  TSqlQuery& orders = Query("Orders", "select count(*) as n from orders");
  orders.Open();  // the failed transaction is gone
  EXPECT_EQ(orders.FieldByName("n").AsString(), "4");
}

TEST_F(PgTest, StatementsThatAreNoQueriesRunAtOnce) {
  // A returning clause gives the insert a result row, which Open delivers at once.
  TSqlQuery& insert = Query("Insert", "insert into items values (:no, :item, 1) returning item, qty");
  insert.SetParam("no", 9);
  insert.SetParam("item", "Quitte");
  insert.Open();
  EXPECT_EQ(insert.FieldByName("item").AsString(), "Quitte");
  insert.Close();
  TSqlQuery& show = Query("Show", "show DateStyle");
  // A show statement also yields one row and one column.
  show.Open();
  EXPECT_EQ(show.Fields(0).AsString(), "ISO, MDY");
}

TEST_F(PgTest, ErrorsNameTheComponentsAndCarryTheServersText) {
  // Both connection strings carry a password that must never appear in a message, even when the
  // connection fails.
  const std::string closed = "host=127.0.0.1 port=" + std::to_string(ClosedPort()) + " password=Sesame123 connect_timeout=5";
  const std::string wrong_password = conninfo_ + " password=NotTheRightOne";
  struct Case {
    const char* what;
    std::function<void()> action;
    std::vector<std::string> parts;
    std::string secret = {};  // must not show
  } cases[] = {
      {"closed port",
       [&] {
         db_.SetConnectionString(closed);
         db_.SetConnected(true);
       },
       {"Db: cannot connect: ", "127.0.0.1", "Connection refused"},
       "Sesame123"},
      {"wrong password",
       [&] {
         db_.SetConnectionString(wrong_password);
         db_.SetConnected(true);
       },
       {"Db: cannot connect: ", "password authentication failed"},
       "NotTheRightOne"},
      {"unreadable connection string",
       [&] {
         // The bad sslmode value makes the string itself unusable; the password in the same string
         // must still stay out of the message.
         db_.SetConnectionString("host=127.0.0.1 password=Sesame123 sslmode=Sesame123");
         db_.SetConnected(true);
       },
       {"Db: cannot connect: ", "sslmode"},
       "Sesame123"},
      {"connection string of a query",
       [&] {
         db_.SetConnectionString(closed);
         Query("Q", "select 1").Open();
       },
       {"Q: Db: cannot connect: ", "Connection refused"},
       "Sesame123"},
      {"unknown table", [&] { Query("Q", "select * from nowhere").Open(); },
       {"Q: Db: cannot prepare SQL: relation \"nowhere\" does not exist (at character 15 of the SQL)"}},
      {"syntax", [&] { Query("Q", "selec 1").Open(); },
       {"Q: Db: cannot prepare SQL: syntax error at or near \"selec\" (at character 1 of the SQL)"}},
      {"two statements", [&] { Query("Q", "select 1; select 2").Open(); },
       {"Q: Db: cannot prepare SQL: cannot insert multiple commands into a prepared statement"}},
      {"bad parameter value",
       [&] {
         TSqlQuery& q = Query("Q", "select :n::int");
         q.SetParam("n", "abc");
         q.Open();
       },
       {"Q: Db: cannot run SQL: invalid input syntax for type integer: \"abc\""}},
      {"detail parameter without a master field",
       [&] {
         TSqlQuery& orders = Query("Orders", "select order_no from orders");
         orders.Open();
         // The master has no field "order", so the detail refuses to open with a message naming
         // both queries.
         Query("Items", "select * from items where order_no = :order", &SourceOf(orders)).Open();
       },
       {"Items: parameter :order has no field of that name in the master Orders"}},
      {"script", [&] { db_.ExecuteScript("insert into nowhere values (1)"); },
       {"Db: cannot run SQL: relation \"nowhere\" does not exist"}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case must raise; each listed part must appear in the message, and the secret, if
    // given, must not.
    const std::string message = DatabaseError(c.action);
    ASSERT_FALSE(message.empty());
    for (const std::string& part : c.parts) EXPECT_NE(message.find(part), std::string::npos) << message;
    if (!c.secret.empty()) {
      EXPECT_EQ(message.find(c.secret), std::string::npos) << message;
    }
    // Leave a working database and no queries for the next case.
    while (root_.ComponentCount() > 1) root_.DestroyComponent(root_.Components(1));
    // The loop above destroys every component after the first, which is db_, so only the database
    // survives. Its connection string is then set back for the next case.
    db_.SetConnectionString(conninfo_);
    // A case that dropped the connection means the next use opens a new session, where the
    // temporary shop tables no longer exist.
    if (!db_.Connected()) db_.ExecuteScript(kShop);  // a new session: its tables again
    TSqlQuery& check = Query("Check", "select 1 as one");
    check.Open();
    EXPECT_EQ(check.FieldByName("one").AsString(), "1");
    root_.DestroyComponent(check);
  }
}

TEST_F(PgTest, ReportQueriesCannotChangeTheDatabase) {
  // A table of its own (the tests may run side by side on the server), not a temporary one:
  // read-only transactions let statements write to temporary tables.
  const std::string table = "brelix_kept_" + std::to_string(getpid());
  db_.ExecuteScript("create table " + table + " (n serial primary key, v text); insert into " + table +
                    " (v) values ('a'), ('b')");
  auto with_table = [&](std::string sql) {
    // Each capital T becomes the table name; the search resumes after the inserted name. "drop
    // table T" becomes e.g. "drop table brelix_kept_4242", and "T_n_seq" the sequence of its
    // serial column.
    for (std::size_t at = sql.find('T'); at != std::string::npos; at = sql.find('T', at + table.size()))
      sql.replace(at, 1, table);
    return sql;
  };
  struct Statement {
    const char* sql;  // T stands for the table
    const char* refused;
  } statements[] = {
      {"insert into T (v) values ('c') returning n", "cannot execute INSERT in a read-only transaction"},
      {"update T set v = 'x'", "cannot execute UPDATE in a read-only transaction"},
      {"delete from T", "cannot execute DELETE in a read-only transaction"},
      {"create table T_new (n int)", "cannot execute CREATE TABLE in a read-only transaction"},
      {"drop table T", "cannot execute DROP TABLE in a read-only transaction"},
      {"select nextval('T_n_seq')", "cannot execute nextval() in a read-only transaction"},
  };
  // The statements are refused after each setup in turn: plain, after the session asked for
  // read-write, and inside a transaction the host opened. Their "after" step rolls that
  // transaction back.
  struct Setting {
    const char* what;
    std::function<void()> before, after;
  } settings[] = {
      {"on its own", [] {}, [] {}},
      {"after a query asked for read-write transactions",
       [&] { Query("Ask", "set session characteristics as transaction read write").Open(); }, [] {}},
      {"inside a transaction the host began", [&] { db_.ExecuteScript("begin"); },
       [&] { db_.ExecuteScript("rollback"); }},
  };
  for (const Setting& setting : settings) {
    for (const Statement& statement : statements) {
      SCOPED_TRACE(std::string(setting.what) + ": " + statement.sql);
      setting.before();
      const std::string message = DatabaseError([&] { Query("Q", with_table(statement.sql)).Open(); });
      setting.after();
      // The message must contain the server's refusal and the driver's note that report queries
      // run read-only.
      EXPECT_NE(message.find(std::string("Q: Db: cannot run SQL: ") + statement.refused +
                             " (report queries run read-only"),
                std::string::npos)
          << message;
      while (root_.ComponentCount() > 1) root_.DestroyComponent(root_.Components(1));
    }
  }
  // The rows are unchanged, no new table exists, and the sequence's last value is still 2, so
  // nextval never ran.
  TSqlQuery& check = Query("Check", with_table("select string_agg(n || v, ',' order by n) as kept, "
                                               "to_regclass('T_new') is null as no_new, "
                                               "(select last_value from T_n_seq) as last_n from T"));
  check.Open();
  EXPECT_EQ(check.FieldByName("kept").AsString(), "1a,2b");
  EXPECT_EQ(check.FieldByName("no_new").AsString(), "True");
  EXPECT_EQ(check.FieldByName("last_n").AsString(), "2");
  check.Close();
  db_.ExecuteScript("drop table " + table);  // the host's own scripts still write
}

// Without a statement_timeout in the connection's options, the driver sets 5min; one given in
// options wins, and other options such as search_path stay.
TEST_F(PgTest, StatementTimeoutByDefaultUnlessTheConnectionStringSetsOne) {
  struct Case {
    std::string added;  // to the connection string
    const char* timeout;
    const char* search_path;
  } cases[] = {
      {"", "5min", "\"$user\", public"},
      {" options='-c statement_timeout=200'", "200ms", "\"$user\", public"},
      {" options='-c search_path=pg_catalog'", "5min", "pg_catalog"},  // the user's options stay
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.added);
    // A second database per case, created and destroyed each time, so the name "Other" can be
    // reused.
    auto& db = root_.Create<TPgDatabase>("Other");
    db.SetConnectionString(conninfo_ + c.added);
    TSqlQuery& q = QueryOn(db, "Settings", "select current_setting('statement_timeout') as timeout, "
                                           "current_setting('search_path') as search_path");
    q.Open();
    EXPECT_EQ(q.FieldByName("timeout").AsString(), c.timeout);
    EXPECT_EQ(q.FieldByName("search_path").AsString(), c.search_path);
    root_.DestroyComponent(q);
    root_.DestroyComponent(db);
  }
}

TEST_F(PgTest, ASlowQueryEndsAtTheStatementTimeout) {
  auto& db = root_.Create<TPgDatabase>("Impatient");
  db.SetConnectionString(conninfo_ + " options='-c statement_timeout=200'");
  TSqlQuery& slow = QueryOn(db, "Slow", "select pg_sleep(10)");
  std::string message;
  // With a 200 ms timeout, pg_sleep(10) must end in well under 5 s with the server's cancel
  // message.
  const double seconds = SecondsOf([&] { message = DatabaseError([&] { slow.Open(); }); });
  EXPECT_LT(seconds, 5);
  EXPECT_NE(message.find("Slow: Impatient: cannot run SQL: canceling statement due to statement timeout"),
            std::string::npos)
      << message;
  TSqlQuery& quick = QueryOn(db, "Quick", "select 1 as one");
  // The timeout cancels only the statement; the same connection runs the next query.
  quick.Open();  // the connection goes on
  EXPECT_EQ(quick.FieldByName("one").AsString(), "1");
}

TEST_F(PgTest, AServerThatNeverAnswersFailsTheConnectAtItsTimeout) {
  SilentServer server;
  ASSERT_NE(server.Port(), 0);
  const std::string port = std::to_string(server.Port());
  auto& db = root_.Create<TPgDatabase>("Frozen");
  // connect_timeout=1 against a listener that never answers; the password is there to check it
  // stays out of the message.
  db.SetConnectionString("host=127.0.0.1 port=" + port + " dbname=x user=y password=Sesame123 connect_timeout=1");
  std::string message;
  const double seconds = SecondsOf([&] { message = DatabaseError([&] { db.SetConnected(true); }); });
  EXPECT_LT(seconds, 6);  // libpq waits at least 2 s
  // The message names the database, the host and port tried, and the timeout in seconds.
  for (const std::string& part : {std::string("Frozen: cannot connect: "), "\"127.0.0.1\", port " + port,
                                 std::string("timeout expired (no answer within the connect timeout of 1 s)")})
    EXPECT_NE(message.find(part), std::string::npos) << message << "\n  lacks: " << part;
  EXPECT_EQ(message.find("Sesame123"), std::string::npos) << message;
}

TEST_F(PgTest, AServerThatStopsAnsweringFailsTheRequestAfterTheAnswerTimeout) {
  auto& db = root_.Create<TPgDatabase>("Frozen");
  db.SetConnectionString(conninfo_);
  // AnswerTimeout is set through the property system, as a form would set it: 2 s here.
  SetPropertyValue(db, "AnswerTimeout", std::int64_t{2});
  TSqlQuery& backend = QueryOn(db, "Backend", "select pg_backend_pid() as pid");
  backend.Open();
  // The server process serving this connection, which StoppedProcess then freezes.
  const auto pid = static_cast<pid_t>(backend.FieldByName("pid").Value().AsInteger());
  backend.Close();
  // The server process of this connection stops: its TCP connection stays open, nothing answers.
  StoppedProcess frozen(pid);
  // Stopping the process only works where the test may signal the server's processes; the assert
  // says so when it cannot. The destructor lets it run again when the test ends.
  ASSERT_TRUE(frozen.Stopped()) << "cannot stop the server process " << pid;

  // Host and port come from the connection string, so the expected message matches whatever server
  // the run uses.
  const std::string no_answer = "Frozen: the PostgreSQL server at " + SettingOf(conninfo_, "host") + ":" +
                                SettingOf(conninfo_, "port") + " did not answer within 2 s";
  std::string message;
  const double seconds = SecondsOf([&] { message = DatabaseError([&] { QueryOn(db, "Late", "select 1").Open(); }); });
  EXPECT_EQ(message, "Late: " + no_answer);
  EXPECT_GE(seconds, 2);
  // The request must wait at least the 2 s answer timeout but not much longer.
  EXPECT_LT(seconds, 4);

  // The connection is given up: later requests fail at once, with the same message.
  const double again = SecondsOf([&] { message = DatabaseError([&] { db.ExecuteScript("select 2"); }); });
  // The same text without "Late: ", since this request comes from the database itself, not a
  // query; it fails at once.
  EXPECT_EQ(message, no_answer);
  EXPECT_LT(again, 0.5);

  // Disconnecting closes it without waiting for the stopped process; a new connection works.
  const double closing = SecondsOf([&] {
    db.SetConnected(false);
    root_.DestroyComponent(backend);  // its statement held the connection
  });
  // Disconnecting and destroying the statement must not wait on the frozen process.
  EXPECT_LT(closing, 0.5);
  TSqlQuery& next = QueryOn(db, "Next", "select 3 as three");
  next.Open();
  EXPECT_EQ(next.FieldByName("three").AsString(), "3");
}

TEST_F(PgTest, TcpKeepalivesNoticeAVanishedHostUnlessTheConnectionStringSetsThem) {
  struct Case {
    std::string added;  // to the connection string
    // With nothing set, the driver turns keepalives on with idle 30, interval 10 and count 3.
    // Values given in the string win and the rest keep their defaults; keepalives=0 switches them
    // off, and only that first value is compared.
    std::vector<int> expected;  // SO_KEEPALIVE, TCP_KEEPIDLE, TCP_KEEPINTVL, TCP_KEEPCNT (the first ones)
  } cases[] = {
      {"", {1, 30, 10, 3}},
      {" keepalives_idle=45 keepalives_count=5", {1, 45, 10, 5}},
      {" keepalives=0", {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.added);
    auto& db = root_.Create<TPgDatabase>("Other");
    db.SetConnectionString(conninfo_ + c.added);
    // inet_client_port is the client's port as the server sees it, which is this process's local
    // port on the same machine.
    TSqlQuery& q = QueryOn(db, "Port", "select inet_client_port() as port");
    q.Open();
    std::vector<int> values = KeepalivesOfSocket(static_cast<int>(q.FieldByName("port").Value().AsInteger()));
    // Four values when the socket is found, none otherwise, so the assert also catches a socket
    // that was not found.
    ASSERT_GE(values.size(), c.expected.size());
    values.resize(c.expected.size());
    EXPECT_EQ(values, c.expected);
    root_.DestroyComponent(q);
    root_.DestroyComponent(db);
  }
}

TEST_F(PgTest, StatementsOutliveTheirConnection) {
  TSqlQuery& q = Query("Numbers", "select n from generate_series(1, 3) n");
  q.Open();
  db_.SetConnected(false);
  // The result opened before the disconnect still reads its next row.
  q.Next();
  EXPECT_EQ(q.FieldByName("n").AsString(), "2");  // the open result still reads
  q.Refresh();                                    // reconnects and prepares again
  EXPECT_TRUE(db_.Connected());
  EXPECT_EQ(db_.PreparedCount(), 2);
  EXPECT_EQ(q.FieldByName("n").AsString(), "1");
  // Destroying the database deactivates its queries; a later Open reports that there is no
  // database.
  root_.DestroyComponent(db_);
  EXPECT_FALSE(q.Active());
  EXPECT_NE(DatabaseError([&] { q.Open(); }).find("no database"), std::string::npos);
}

TEST_F(PgTest, AFormFileWiresDatabaseQueriesAndDataSource) {
  std::string quoted;
  // The form writes text between single quotes, so each quote in the connection string is doubled,
  // e.g. options='-c x' becomes options=''-c x''.
  for (char c : conninfo_) quoted += c == '\'' ? std::string("''") : std::string(1, c);
  const std::string form = R"(object Shop: TDataModule
  object Db: TPgDatabase
    ConnectionString = ')" + quoted + R"('
    AnswerTimeout = 45
  end
  object Orders: TSqlQuery
    Database = Db
    SQL.Strings = (
      'select n as order_no from generate_series(1, 3) n'
      'where n <> 2')
  end
  object OrdersSource: TDataSource
    DataSet = Orders
  end
  object Items: TSqlQuery
    Database = Db
    DataSource = OrdersSource
    SQL.Strings = (
      'select ''part'' || m as item, m::int as qty from generate_series(1, :order_no) m')
  end
end
)";
  std::unique_ptr<Component> shop = LoadFormText(form, "shop.form");
  auto& db = dynamic_cast<TPgDatabase&>(*shop->FindComponent("Db"));
  EXPECT_EQ(db.ConnectionString(), conninfo_);
  EXPECT_EQ(db.AnswerTimeout(), 45);
  // A value other than the default is written back to the form.
  EXPECT_NE(WriteForm(*shop).find("AnswerTimeout = 45"), std::string::npos);
  DataModule plain;
  plain.SetName("Plain");
  plain.Create<TPgDatabase>("Db");
  // A database left at the default writes no AnswerTimeout line; the streamed text is the failure
  // message.
  EXPECT_EQ(WriteForm(plain).find("AnswerTimeout"), std::string::npos) << "the default is written";
  auto& orders = dynamic_cast<TSqlQuery&>(*shop->FindComponent("Orders"));
  auto& items = dynamic_cast<TSqlQuery&>(*shop->FindComponent("Items"));
  orders.Open();
  items.Open();
  // Order 2 is filtered out, and each remaining order n gets the parts 1 to n.
  const std::vector<std::string> expected = {"1: part1 1", "3: part1 1 part2 2 part3 3"};
  EXPECT_EQ(Walk(orders, items), expected);
}

// Values of every kind of column reach a report as what they are: texts stay texts, numbers,
// dates and Booleans keep their type, NaN is an error value, null an empty cell.
TEST_F(PgTest, ReportCellsTakeTheColumnsValuesByTheirType) {
  using brelix::testing::ValueCase;
  // The text cases become quoted text columns; the cases added below take the typed columns in
  // order, so both lists must stay in step.
  std::vector<ValueCase> cases = brelix::testing::TextCases();
  const DateTime jan2 = DateTime::FromDate(2026, 1, 2);
  const double nan = std::nan("");
  cases.insert(cases.end(), {
      {"I", Variant(std::int64_t{42}), brelix::xlsx::CellValue::Number(42), "42", "42"},
      {"F", Variant(-3.25), brelix::xlsx::CellValue::Number(-3.25), "-3.25", "-3.25"},
      {"M", Variant(1234.5), brelix::xlsx::CellValue::Number(1234.5), "1234.5", "1234.5"},
      {"D", Variant(jan2), brelix::xlsx::CellValue::Number(jan2.serial), "1/2/2026", "46024"},
      {"B", Variant(false), brelix::xlsx::CellValue::Boolean(false), "False", "FALSE"},
      {"N", Variant(nan), brelix::xlsx::CellValue::Error("#NUM!"), "NAN", "#NUM!"},
      {"Z", Variant::MakeNull(), brelix::xlsx::CellValue(), "", ""},
  });
  const char* const typed_columns[] = {"42::int", "-3.25::float8", "1234.5::money", "date '2026-01-02'", "false",
                                       "'NaN'::float8", "null::text"};
  std::string select;
  std::size_t typed = 0;
  for (const ValueCase& c : cases) {
    std::string column;
    // Only string values whose name starts with T are text columns; the typed cases are named I,
    // F, M, D, B, N and Z.
    if (c.value.type() == Variant::Type::String && c.name[0] == 'T') {
      column = "'";
      // Single quotes are doubled to form an SQL literal: O'Brien becomes 'O''Brien'::text.
      for (char ch : c.value.AsString()) column += ch == '\'' ? std::string("''") : std::string(1, ch);
      column += "'::text";
    } else {
      column = typed_columns[typed++];
    }
    select += (select.empty() ? "select " : ", ") + column + " as \"" + c.name + "\"";
  }
  // The server's money output depends on lc_monetary; C keeps the money column's text independent
  // of the server's locale.
  db_.ExecuteScript("set lc_monetary to 'C'");
  auto& report = root_.Create<brelix::TBrelix>("Report");
  report.SetDataSet(&Query("V", select));
  // mkdtemp replaces the Xs in place, giving a new directory of its own.
  char dir_template[] = "/tmp/brelix-pg-values-XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  const std::filesystem::path dir(dir_template);
  brelix::testing::RunValueReport(report, cases, "", dir);
  std::filesystem::remove_all(dir);
}

// The command binds --param to the queries of a form reading PostgreSQL: the sample report for
// one region, its tables in a schema of their own that the command's connection searches.
TEST_F(PgTest, TheCommandBindsParamsOfPostgresQueries) {
  const std::filesystem::path examples = std::filesystem::path(BRELIX_EXAMPLES) / "sales";
  std::ifstream sql_file(examples / "sales.sql");
  const std::string sql((std::istreambuf_iterator<char>(sql_file)), std::istreambuf_iterator<char>());
  // The sample script runs with search_path set to the new schema, so its tables land there
  // instead of in the temporary schema or public.
  db_.ExecuteScript("drop schema if exists cli_params cascade; create schema cli_params; set search_path = cli_params, pg_temp;\n" +
                    sql);
  std::ifstream form_file(examples / "sales.form");
  std::string form((std::istreambuf_iterator<char>(form_file)), std::istreambuf_iterator<char>());
  std::string quoted;
  // The command's connection finds the sample tables through this search_path option; quotes are
  // doubled for the form.
  for (char c : conninfo_ + " options='-csearch_path=cli_params'") quoted += c == '\'' ? std::string("''") : std::string(1, c);
  const auto replace = [&form](const std::string& from, const std::string& to) {
    const std::size_t at = form.find(from);
    // Each text replaced must be in the sample form; the assert returns from the lambda only,
    // leaving the failure on record.
    ASSERT_NE(at, std::string::npos) << from;
    form.replace(at, from.size(), to);
  };
  // The form's database becomes a TPgDatabase, the query gains a :Region condition, and the
  // template gets an absolute path because the form now lives in the temporary directory.
  replace("object Db: TSqliteDatabase\n    FileName = '../../build/sales.db'",
          "object Db: TPgDatabase\n    ConnectionString = '" + quoted + "'");
  replace("' order by o.region, o.order_no')", "' where o.region = :Region order by o.region, o.order_no')");
  replace("Template = 'sales.xlsx'", "Template = '" + (examples / "sales.xlsx").string() + "'");
  char dir_template[] = "/tmp/brelix-pg-param-XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  const std::filesystem::path dir(dir_template);
  std::ofstream(dir / "sales.form") << form;
  const std::string command = std::string(BRELIX_COMMAND) + " run '" + (dir / "sales.form").string() + "' -o '" +
                              (dir / "east.xlsx").string() + "' --param Region=East --no-progress 2>'" +
                              (dir / "err").string() + "'";
  const int status = std::system(command.c_str());
  std::ifstream err(dir / "err");
  const std::string said((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
  ASSERT_EQ(status, 0) << said;
  auto book = brelix::xlsx::Workbook::Open(dir / "east.xlsx");
  const brelix::xlsx::Worksheet& sheet = book->Sheet(0);
  std::string regions;
  sheet.VisitCells(*sheet.UsedRange(), [&](int row, int col) {
    const auto v = sheet.Value(row, col);
    if (v.type == brelix::xlsx::CellType::String && v.text.starts_with("Total ")) regions += v.text + ";";
  });
  // Only East's total row may appear, so --param Region=East reached the query's :Region.
  EXPECT_EQ(regions, "Total East;");
  db_.ExecuteScript("drop schema cli_params cascade");
  std::filesystem::remove_all(dir);
}

}  // namespace
