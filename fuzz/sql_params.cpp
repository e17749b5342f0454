// SQL parameter scanning: every ":name" outside quotes and comments becomes a placeholder, in
// order; putting ":name" back for each placeholder gives the SQL text again, and the text with the
// placeholders holds no parameter any more. SQLite then prepares the text (in memory), which may
// refuse it but must not crash.

#include <sqlite3.h>

#include "data/sql_query.h"
#include "fuzz/fuzz_support.h"

namespace {

bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// A placeholder no input holds: control characters around the number.
std::string Marker(int n) { return "\x01" + std::to_string(n) + "\x02"; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using brelix::fuzz::Shown;
  const std::string_view sql = brelix::fuzz::AsText(data, size);
  if (sql.find('\x01') != std::string_view::npos || sql.find('\x02') != std::string_view::npos) return 0;

  const brelix::data::ParsedSql marked = brelix::data::ParseSqlParameters(sql, Marker);
  std::string restored;
  std::size_t n = 0;
  for (std::size_t i = 0; i < marked.sql.size();) {
    if (marked.sql[i] != '\x01') {
      restored += marked.sql[i++];
      continue;
    }
    const std::size_t end = marked.sql.find('\x02', i);
    FUZZ_CHECK(end != std::string::npos, Shown(sql));
    FUZZ_CHECK(marked.sql.substr(i, end + 1 - i) == Marker(static_cast<int>(n + 1)),
               "placeholders out of order: " + Shown(sql));
    FUZZ_CHECK(n < marked.names.size(), Shown(sql));
    const std::string& name = marked.names[n++];
    FUZZ_CHECK(!name.empty(), "an empty parameter name: " + Shown(sql));
    for (char c : name) FUZZ_CHECK(IsNameChar(c), "a parameter name with " + Shown(std::string(1, c)) + ": " + Shown(sql));
    restored += ':' + name;
    i = end + 1;
  }
  FUZZ_CHECK(n == marked.names.size(), "names without placeholders: " + Shown(sql));
  FUZZ_CHECK(restored == sql, "the parameters put back give " + Shown(restored) + " for " + Shown(sql));

  // SQLite's placeholders, as its driver writes them; the result holds no parameter.
  const brelix::data::ParsedSql driver =
      brelix::data::ParseSqlParameters(sql, [](int k) { return "?" + std::to_string(k); });
  FUZZ_CHECK(driver.names == marked.names, Shown(sql));
  const brelix::data::ParsedSql rescanned =
      brelix::data::ParseSqlParameters(driver.sql, [](int k) { return "?" + std::to_string(k); });
  FUZZ_CHECK(rescanned.names.empty() && rescanned.sql == driver.sql,
             "the text for the driver still holds parameters: " + Shown(driver.sql));

  static sqlite3* db = [] {
    sqlite3* handle = nullptr;
    if (sqlite3_open_v2(":memory:", &handle, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) std::abort();
    return handle;
  }();
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, driver.sql.c_str(), static_cast<int>(driver.sql.size()), &statement, nullptr) ==
          SQLITE_OK &&
      statement) {
    sqlite3_finalize(statement);
  }
  return 0;
}
