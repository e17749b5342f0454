#include "data/pg_database.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

#include "data/libpq_api.h"
#include "platform/text.h"

namespace brelix::data {

using namespace platform;

namespace {

const bool kRegistered = RegisterClass(TPgDatabase::StaticClass());

// Type OIDs of the built-in types (pg_type.oid; fixed across server versions).
enum : Oid {
  kBoolOid = 16,
  kByteaOid = 17,
  kInt8Oid = 20,
  kInt2Oid = 21,
  kInt4Oid = 23,
  kFloat4Oid = 700,
  kFloat8Oid = 701,
  kMoneyOid = 790,
  kDateOid = 1082,
  kTimeOid = 1083,
  kTimestampOid = 1114,
  kTimestampTzOid = 1184,
  kTimeTzOid = 1266,
  kNumericOid = 1700,
};

// Session settings the value conversions below rely on: ISO dates, hex bytea, shortest exact
// floats, money in the C form ("-$1,234.50"), UTF-8 text.
constexpr const char* kSessionSetup =
    "SET client_encoding = 'UTF8'; SET DateStyle = 'ISO, MDY'; SET IntervalStyle = 'postgres'; "
    "SET bytea_output = 'hex'; SET extra_float_digits = 3; SET lc_monetary = 'C'";

// What a connection waits for at most unless its ConnectionString or libpq's environment
// (PGCONNECT_TIMEOUT, PGOPTIONS) says otherwise: the server's answer while connecting, in
// seconds, and each statement, run under the server's statement_timeout.
constexpr const char* kConnectTimeout = "10";
constexpr std::chrono::minutes kStatementTimeout{5};
// How much longer than the statement timeout the client waits for an answer: time for the server
// to cancel the statement and send its error.
constexpr std::chrono::seconds kAnswerMargin{30};
// TCP keepalives, so that a host that vanished is noticed within about a minute of silence:
// probes after 30 s without traffic, every 10 s, and 3 unanswered ones end the connection.
constexpr std::pair<const char*, const char*> kKeepalives[] = {
    {"keepalives", "1"}, {"keepalives_idle", "30"}, {"keepalives_interval", "10"}, {"keepalives_count", "3"}};
// SQLSTATE read_only_sql_transaction: a statement that would write in a read-only transaction.
constexpr std::string_view kReadOnlyState = "25006";

constexpr double kMaxSerial = 1e8;
constexpr double kSecondsPerDay = 86400;

std::string Label(const Component& component) {
  return component.Name().empty() ? component.ClassName() : component.Name();
}

struct ResultDeleter {
  void operator()(PGresult* result) const { Pq().PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// libpq's texts end with a newline and may continue on indented lines; one line reads better
// inside our messages.
std::string OneLine(std::string_view text) {
  std::string out;
  bool blank = false;
  for (char c : text) {
    if (c == '\n' || c == '\r' || c == '\t') {
      blank = true;
      continue;
    }
    if (blank && !out.empty()) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

// The server's text for a failed result: its message with detail and hint; the position of the
// error when it lies inside the caller's SQL (which starts after `prefix` characters of ours).
std::string ErrorText(const PGresult* result, PGconn* conn, std::size_t prefix = 0) {
  const LibPq& pq = Pq();
  const char* primary = result ? pq.PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
  if (!primary) {
    std::string text = OneLine(result ? pq.PQresultErrorMessage(result) : "");
    if (text.empty()) text = OneLine(pq.PQerrorMessage(conn));
    return text.empty() ? "the server gave no result" : text;
  }
  std::string text = primary;
  if (const char* state = pq.PQresultErrorField(result, PG_DIAG_SQLSTATE); state && std::string_view(state) == kReadOnlyState)
    text += " (report queries run read-only: they may not change the database)";
  if (const char* detail = pq.PQresultErrorField(result, PG_DIAG_MESSAGE_DETAIL)) text += " (" + OneLine(detail) + ")";
  if (const char* hint = pq.PQresultErrorField(result, PG_DIAG_MESSAGE_HINT)) text += " Hint: " + OneLine(hint);
  if (const char* position = pq.PQresultErrorField(result, PG_DIAG_STATEMENT_POSITION)) {
    long at = 0;
    std::from_chars(position, position + std::char_traits<char>::length(position), at);
    if (at > static_cast<long>(prefix)) text += " (at character " + std::to_string(at - prefix) + " of the SQL)";
  }
  return text;
}

// ---------------------------------------------------------------------------------------------
// Keeping passwords out of messages

void AddSecret(std::vector<std::string>& secrets, std::string value) {
  if (!value.empty() && std::find(secrets.begin(), secrets.end(), value) == secrets.end())
    secrets.push_back(std::move(value));
}

std::string PercentDecoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned value = 0;
    if (text[i] == '%' && i + 2 < text.size() &&
        std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16).ptr == text.data() + i + 3) {
      out += static_cast<char>(value);
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Every way the connection string may carry a password: what libpq reads from it, and, for a
// string it cannot read, "password = value" and the password of a URI's user part.
std::vector<std::string> PasswordsIn(const std::string& conninfo) {
  std::vector<std::string> secrets;
  char* error = nullptr;
  if (PQconninfoOption* options = Pq().PQconninfoParse(conninfo.c_str(), &error)) {
    for (PQconninfoOption* o = options; o->keyword; ++o)
      if (std::string_view(o->keyword) == "password" && o->val) AddSecret(secrets, o->val);
    Pq().PQconninfoFree(options);
  }
  if (error) Pq().PQfreemem(error);

  const std::string lower = LowerCase(conninfo);
  for (std::size_t at = lower.find("password"); at != std::string::npos; at = lower.find("password", at + 1)) {
    std::size_t i = at + 8;
    while (i < conninfo.size() && conninfo[i] == ' ') ++i;
    if (i >= conninfo.size() || conninfo[i] != '=') continue;
    ++i;
    while (i < conninfo.size() && conninfo[i] == ' ') ++i;
    std::string value;
    if (i < conninfo.size() && conninfo[i] == '\'') {
      for (++i; i < conninfo.size() && conninfo[i] != '\''; ++i) {
        if (conninfo[i] == '\\' && i + 1 < conninfo.size()) ++i;
        value += conninfo[i];
      }
    } else {
      while (i < conninfo.size() && conninfo[i] != ' ' && conninfo[i] != '\t' && conninfo[i] != '\n') value += conninfo[i++];
    }
    AddSecret(secrets, value);
    if (std::size_t amp = value.find('&'); amp != std::string::npos) AddSecret(secrets, value.substr(0, amp));
    AddSecret(secrets, PercentDecoded(value));
  }

  if (std::size_t scheme = conninfo.find("://"); scheme != std::string::npos) {
    const std::size_t start = scheme + 3;
    const std::size_t end = std::min(conninfo.find_first_of("/?", start), conninfo.size());
    const std::string authority = conninfo.substr(start, end - start);
    if (std::size_t at = authority.rfind('@'); at != std::string::npos) {
      const std::string user = authority.substr(0, at);
      if (std::size_t colon = user.find(':'); colon != std::string::npos) {
        AddSecret(secrets, user.substr(colon + 1));
        AddSecret(secrets, PercentDecoded(user.substr(colon + 1)));
      }
    }
  }
  std::sort(secrets.begin(), secrets.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  return secrets;
}

std::string WithoutSecrets(std::string text, const std::vector<std::string>& secrets) {
  for (const std::string& secret : secrets)
    for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3))
      text.replace(at, secret.size(), "***");
  return text;
}

// ---------------------------------------------------------------------------------------------
// Connection parameters

// The value of keyword the connection would use: the connection string's own, else libpq's
// default (from the environment); "" for none or a string libpq cannot read.
std::string EffectiveSetting(const std::string& conninfo, std::string_view keyword) {
  auto find = [&](PQconninfoOption* options) {
    std::string value;
    for (PQconninfoOption* o = options; o && o->keyword; ++o)
      if (keyword == o->keyword && o->val) value = o->val;
    Pq().PQconninfoFree(options);
    return value;
  };
  char* error = nullptr;
  PQconninfoOption* parsed = Pq().PQconninfoParse(conninfo.c_str(), &error);
  if (error) Pq().PQfreemem(error);
  if (!parsed) return "";
  if (std::string value = find(parsed); !value.empty()) return value;
  return find(Pq().PQconndefaults());
}

// The settings to connect with: the connection string (which libpq expands), then a connect
// timeout, TCP keepalives and the statement timeout in the server options, each where none is
// set already.
std::vector<std::pair<const char*, std::string>> ConnectSettings(const std::string& conninfo) {
  std::vector<std::pair<const char*, std::string>> settings{{"dbname", conninfo}};
  if (EffectiveSetting(conninfo, "connect_timeout").empty()) settings.emplace_back("connect_timeout", kConnectTimeout);
  for (const auto& [keyword, value] : kKeepalives)
    if (EffectiveSetting(conninfo, keyword).empty()) settings.emplace_back(keyword, value);
  const std::string options = EffectiveSetting(conninfo, "options");
  if (options.find("statement_timeout") == std::string::npos)
    settings.emplace_back("options", Trim(options + " -c statement_timeout=" +
                                          std::to_string(kStatementTimeout.count()) + "min"));
  return settings;
}

PGconn* Connect(const std::vector<std::pair<const char*, std::string>>& settings) {
  std::vector<const char*> keywords, values;
  for (const auto& [keyword, value] : settings) {
    keywords.push_back(keyword);
    values.push_back(value.c_str());
  }
  keywords.push_back(nullptr);
  values.push_back(nullptr);
  return Pq().PQconnectdbParams(keywords.data(), values.data(), 1);
}

// libpq's text for a failed connection (which names the server), without passwords; a timeout
// also says how long the connection waited.
std::string ConnectError(PGconn* conn, const std::string& conninfo) {
  std::string text = WithoutSecrets(OneLine(Pq().PQerrorMessage(conn)), PasswordsIn(conninfo));
  if (text.find("timeout expired") != std::string::npos) {
    std::string seconds = EffectiveSetting(conninfo, "connect_timeout");
    if (seconds.empty()) seconds = kConnectTimeout;
    text += " (no answer within the connect timeout of " + seconds + " s)";
  }
  return text;
}

// ---------------------------------------------------------------------------------------------
// Parameter values as text

void AppendNumber(std::string& out, std::int64_t value, int width) {
  char digits[24];
  auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  (void)error;
  for (auto n = end - digits; n < width; ++n) out += '0';
  out.append(digits, end);
}

// "2026-12-31 15:04:05.250" (milliseconds only when there are some); years before 1 with "BC".
bool IsoDateTime(DateTime value, std::string& out) {
  if (!std::isfinite(value.serial) || std::fabs(value.serial) > kMaxSerial) return false;
  const double whole = std::trunc(value.serial);
  auto day = static_cast<std::int64_t>(whole);
  auto ms = std::llround(std::fabs(value.serial - whole) * kSecondsPerDay * 1000);
  if (ms >= static_cast<std::int64_t>(kSecondsPerDay) * 1000) {
    ms -= static_cast<std::int64_t>(kSecondsPerDay) * 1000;
    ++day;  // the next calendar day on both sides of the epoch
  }
  const DateTimeParts date = DateTime{static_cast<double>(day)}.Decode();
  const bool bc = date.year <= 0;
  out.clear();
  AppendNumber(out, bc ? 1 - date.year : date.year, 4);
  out += '-';
  AppendNumber(out, date.month, 2);
  out += '-';
  AppendNumber(out, date.day, 2);
  out += ' ';
  AppendNumber(out, ms / 3600000, 2);
  out += ':';
  AppendNumber(out, ms / 60000 % 60, 2);
  out += ':';
  AppendNumber(out, ms / 1000 % 60, 2);
  if (ms % 1000) {
    out += '.';
    AppendNumber(out, ms % 1000, 3);
  }
  if (bc) out += " BC";
  return true;
}

std::string FloatText(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
  char buffer[32];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);  // shortest exact
  (void)error;
  return std::string(buffer, end);
}

// ---------------------------------------------------------------------------------------------
// Values from their text form

FieldType TypeOf(Oid oid) {
  switch (oid) {
    case kBoolOid: return FieldType::Boolean;
    case kInt2Oid:
    case kInt4Oid:
    case kInt8Oid: return FieldType::Integer;
    case kFloat4Oid:
    case kFloat8Oid: return FieldType::Float;
    case kNumericOid:
    case kMoneyOid: return FieldType::Currency;
    case kDateOid: return FieldType::Date;
    case kTimeOid:
    case kTimeTzOid: return FieldType::Time;
    case kTimestampOid:
    case kTimestampTzOid: return FieldType::DateTime;
    case kByteaOid: return FieldType::Blob;
    default: return FieldType::String;
  }
}

class TextReader {
 public:
  explicit TextReader(std::string_view text) : text_(text) {}
  bool AtEnd() const { return i_ == text_.size(); }
  bool Peek(char c) const { return i_ < text_.size() && text_[i_] == c; }
  bool Skip(char c) {
    if (!Peek(c)) return false;
    ++i_;
    return true;
  }
  bool Skip(std::string_view word) {
    if (text_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
  }
  bool Number(int& value) {
    auto [end, error] = std::from_chars(text_.data() + i_, text_.data() + text_.size(), value);
    if (error != std::errc()) return false;
    i_ = static_cast<std::size_t>(end - text_.data());
    return true;
  }
  // "HH:MM:SS" with an optional fraction of the seconds.
  bool Time(int& hour, int& minute, double& second) {
    int whole = 0;
    if (!Number(hour) || !Skip(':') || !Number(minute) || !Skip(':') || !Number(whole)) return false;
    second = whole;
    if (Skip('.')) {
      double scale = 0.1;
      const std::size_t start = i_;
      for (; i_ < text_.size() && text_[i_] >= '0' && text_[i_] <= '9'; ++i_, scale /= 10)
        second += (text_[i_] - '0') * scale;
      if (i_ == start) return false;
    }
    return true;
  }
  // A time zone offset: "+01", "-05:30", "+00:00:00". The value keeps the local time shown.
  void SkipOffset() {
    if (!Peek('+') && !Peek('-')) return;
    ++i_;
    while (i_ < text_.size() && ((text_[i_] >= '0' && text_[i_] <= '9') || text_[i_] == ':')) ++i_;
  }

 private:
  std::string_view text_;
  std::size_t i_ = 0;
};

// The ISO forms of date, time, timestamp and their zoned variants: "2026-12-31",
// "2026-12-31 15:04:05.5+01", "15:04:05", "0044-03-15 BC". Infinite dates are no DateTime.
bool ParseDateTime(std::string_view text, FieldType type, DateTime& out) {
  TextReader in(text);
  int year = 1899, month = 12, day = 30, hour = 0, minute = 0;
  double second = 0;
  if (type == FieldType::Time) {
    if (!in.Time(hour, minute, second)) return false;
    in.SkipOffset();
  } else {
    if (!in.Number(year) || !in.Skip('-') || !in.Number(month) || !in.Skip('-') || !in.Number(day)) return false;
    if (in.Skip(' ') && !in.Peek('B')) {
      if (!in.Time(hour, minute, second)) return false;
      in.SkipOffset();
      in.Skip(' ');
    }
    if (in.Skip("BC")) year = 1 - year;
  }
  if (!in.AtEnd() || month < 1 || month > 12 || day < 1 || day > 31) return false;
  out = DateTime::FromDateTime(year, month, day, hour, minute, second);
  return true;
}

bool ParseDouble(std::string_view text, double& out) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc() && end == text.data() + text.size();
}

// numeric as a double; money in its C form with the currency sign and thousands separators.
bool ParseCurrency(std::string_view text, double& out) {
  if (ParseDouble(text, out)) return true;
  std::string plain;
  for (char c : text)
    if ((c >= '0' && c <= '9') || c == '.' || c == '-') plain += c;
  return !plain.empty() && ParseDouble(plain, out);
}

// "\x0102..." into its bytes.
bool ParseBytea(std::string_view text, std::string& out) {
  if (text.substr(0, 2) != "\\x" || text.size() % 2 != 0) return false;
  out.clear();
  out.reserve(text.size() / 2 - 1);
  for (std::size_t i = 2; i < text.size(); i += 2) {
    unsigned byte = 0;
    if (std::from_chars(text.data() + i, text.data() + i + 2, byte, 16).ptr != text.data() + i + 2) return false;
    out += static_cast<char>(byte);
  }
  return true;
}

// A value of the server's text form; text that does not read as its type stays text
// ("infinity" for a date, "NaN" kept as a double).
Variant ValueOf(std::string_view text, FieldType type) {
  switch (type) {
    case FieldType::Boolean:
      if (text == "t" || text == "true") return Variant(true);
      if (text == "f" || text == "false") return Variant(false);
      break;
    case FieldType::Integer: {
      std::int64_t value = 0;
      auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
      if (error == std::errc() && end == text.data() + text.size()) return Variant(value);
      break;
    }
    case FieldType::Float: {
      double value = 0;
      if (ParseDouble(text, value)) return Variant(value);
      break;
    }
    case FieldType::Currency: {
      double value = 0;
      if (ParseCurrency(text, value)) return Variant(value);
      break;
    }
    case FieldType::Date:
    case FieldType::Time:
    case FieldType::DateTime: {
      DateTime value;
      if (ParseDateTime(text, type, value)) return Variant(value);
      break;
    }
    case FieldType::Blob: {
      std::string bytes;
      if (ParseBytea(text, bytes)) return Variant(std::move(bytes));
      break;
    }
    default:
      break;
  }
  return Variant(std::string(text));
}

// The first word of a statement, past blanks, comments and opening parentheses, in lower case.
std::string FirstWord(std::string_view sql) {
  std::size_t i = 0;
  while (i < sql.size()) {
    const char c = sql[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '(') {
      ++i;
    } else if (sql.substr(i, 2) == "--") {
      i = sql.find('\n', i);
      if (i == std::string_view::npos) return {};
    } else if (sql.substr(i, 2) == "/*") {
      i = sql.find("*/", i + 2);
      if (i == std::string_view::npos) return {};
      i += 2;
    } else {
      break;
    }
  }
  std::size_t end = i;
  while (end < sql.size() && ((sql[end] >= 'a' && sql[end] <= 'z') || (sql[end] >= 'A' && sql[end] <= 'Z'))) ++end;
  return LowerCase(sql.substr(i, end - i));
}

// ---------------------------------------------------------------------------------------------
// Waiting for the server

// "host:port" of the server a connection talks to ("[::1]:5432" for an IPv6 address). libpq
// keeps passwords elsewhere, so none shows.
std::string ServerAddress(PGconn* conn) {
  std::string host = Pq().PQhost(conn) ? Pq().PQhost(conn) : "";
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  return host + ":" + (Pq().PQport(conn) ? Pq().PQport(conn) : "");
}

// "330" for 330 s, "30.2" for 30,200 ms.
std::string SecondsText(std::chrono::milliseconds wait) {
  if (wait.count() % 1000 == 0) return std::to_string(wait.count() / 1000);
  return FloatText(static_cast<double>(wait.count()) / 1000);
}

// poll()'s timeout for the time left until deadline, rounded up to whole milliseconds; -1 (wait
// without limit) for none.
int PollTimeout(const std::optional<std::chrono::steady_clock::time_point>& deadline) {
  if (!deadline) return -1;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, INT_MAX));
}

// Whether a request gives no further results, as PQexec sees it: a COPY waits for data nobody
// sends, and a lost connection has nothing more to say.
bool EndsRequest(const PGresult* result, PGconn* conn) {
  const ExecStatusType status = Pq().PQresultStatus(result);
  return status == PGRES_COPY_IN || status == PGRES_COPY_OUT || status == PGRES_COPY_BOTH ||
         Pq().PQstatus(conn) == CONNECTION_BAD;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The shared connection

struct PgConnection {
  PgConnection(PGconn* c, std::string l) : conn(c), label(std::move(l)) {}
  PgConnection(const PgConnection&) = delete;
  PgConnection& operator=(const PgConnection&) = delete;
  ~PgConnection() { Pq().PQfinish(conn); }

  bool Usable() const { return no_answer.empty() && Pq().PQstatus(conn) == CONNECTION_OK; }
  [[noreturn]] void Fail(const std::string& text) const { throw EDatabaseError(label + ": " + text); }
  //! Fails when no request can be sent: the server left an earlier one unanswered, or the
  //! connection is lost.
  void CheckUsable() const {
    if (!no_answer.empty()) Fail(no_answer);
    if (Pq().PQstatus(conn) != CONNECTION_OK) Fail("the connection is lost: " + OneLine(Pq().PQerrorMessage(conn)));
  }

  //! Every request to the server goes through here: send starts it (one of libpq's PQsend...
  //! functions, returning 0 when it cannot), then the answer is awaited at most AnswerLimit().
  //! Returns the request's last result, as PQexec does, or null when nothing could be sent
  //! (PQerrorMessage says why). A server that does not answer in time leaves the connection
  //! broken: the request fails naming the server and the wait, and so does every later one, at
  //! once.
  template <class Send>
  Result Request(Send send) {
    if (!no_answer.empty()) Fail(no_answer);
    if (!send(conn)) return nullptr;
    std::optional<std::chrono::steady_clock::time_point> deadline;
    if (const auto limit = AnswerLimit(); limit.count() > 0) deadline = std::chrono::steady_clock::now() + limit;
    Flush(deadline);
    return Collect(deadline);
  }
  //! A request of SQL statements without parameters.
  Result Query(const char* sql) {
    return Request([sql](PGconn* c) { return Pq().PQsendQuery(c, sql); });
  }

  //! Runs a statement without parameters and checks that it succeeded.
  void Run(const char* sql) {
    Result result = Query(sql);
    if (Pq().PQresultStatus(result.get()) != PGRES_COMMAND_OK)
      Fail("cannot run " + std::string(sql) + ": " + ErrorText(result.get(), conn));
  }
  //! Runs a statement whose failure is of no interest (cleaning up).
  void RunQuietly(const char* sql) noexcept {
    try {
      Query(sql);
    } catch (...) {  // the next request reports what went wrong
    }
  }

  //! How long a request waits for its answer; zero for no limit.
  std::chrono::milliseconds AnswerLimit() const {
    if (answer_timeout > 0) return std::chrono::seconds(answer_timeout);
    if (statement_timeout.count() < 0) return kStatementTimeout + kAnswerMargin;  // not read yet
    if (statement_timeout.count() == 0) return {};  // statements may run as long as they like
    return statement_timeout + kAnswerMargin;
  }
  //! Reads the session's statement timeout, which AnswerLimit follows; keeps the one known when
  //! the server cannot tell (inside a failed transaction).
  void ReadStatementTimeout() {
    Result result = Query("SELECT setting FROM pg_settings WHERE name = 'statement_timeout'");
    if (Pq().PQresultStatus(result.get()) != PGRES_TUPLES_OK || Pq().PQntuples(result.get()) != 1) return;
    const std::string_view text(Pq().PQgetvalue(result.get(), 0, 0));
    std::int64_t ms = 0;
    if (std::from_chars(text.data(), text.data() + text.size(), ms).ec == std::errc() && ms >= 0)
      statement_timeout = std::chrono::milliseconds(ms);
  }

  //! Makes sure the statement about to run is in a read-only transaction: begins one (the
  //! connection's own) when none is open, or turns the one the host began read-only.
  void EnsureReadOnlyTransaction() {
    const PGTransactionStatusType status = Pq().PQtransactionStatus(conn);
    if (status == PQTRANS_IDLE) {
      Run("BEGIN READ ONLY");
      own_transaction = true;
      read_only = true;
    } else if (status == PQTRANS_INTRANS && !read_only) {
      Run("SET TRANSACTION READ ONLY");
      read_only = true;
    }
  }
  //! Counts the cursors open now; the transaction begun for them ends with the last.
  void CursorOpened() { ++open_cursors; }
  void CursorClosed() {
    if (open_cursors > 0) --open_cursors;
    EndOwnTransactionWhenUnused();
  }
  void EndOwnTransactionWhenUnused() {
    if (open_cursors > 0 || !own_transaction) return;
    own_transaction = false;
    read_only = false;
    if (!Usable()) return;
    const PGTransactionStatusType status = Pq().PQtransactionStatus(conn);
    if (status == PQTRANS_INTRANS) RunQuietly("COMMIT");
    else if (status == PQTRANS_INERROR) RunQuietly("ROLLBACK");
  }

  PGconn* conn;
  std::string label;      //!< the database component's name, for messages
  int answer_timeout = 0;  //!< seconds; 0 follows the statement timeout
  std::chrono::milliseconds statement_timeout{-1};  //!< the session's; 0 for none, -1 not read yet
  std::string no_answer;  //!< why the connection was given up; empty while it works
  std::int64_t next_id = 0;
  int open_cursors = 0;
  bool own_transaction = false;
  bool read_only = false;  //!< the transaction open now is known to be read-only

 private:
  // Sends what libpq still holds of the request (it writes without blocking, so a request larger
  // than the socket's buffer goes out as the server takes it in).
  void Flush(const std::optional<std::chrono::steady_clock::time_point>& deadline) {
    while (Pq().PQflush(conn) == 1) {
      WaitFor(POLLIN | POLLOUT, deadline);
      if (!Pq().PQconsumeInput(conn)) return;  // the failure comes with the result
    }
  }
  // Reads the results of the request until libpq has no more.
  Result Collect(const std::optional<std::chrono::steady_clock::time_point>& deadline) {
    Result last;
    while (true) {
      while (!Pq().PQisBusy(conn)) {
        Result next(Pq().PQgetResult(conn));
        if (!next) return last;
        last = std::move(next);
        if (EndsRequest(last.get(), conn)) return last;
      }
      WaitFor(POLLIN, deadline);
      if (!Pq().PQconsumeInput(conn) && Pq().PQisBusy(conn)) return last;
    }
  }
  // Waits until the socket is ready for events; gives the server up at the deadline.
  void WaitFor(short events, const std::optional<std::chrono::steady_clock::time_point>& deadline) {
    pollfd socket{Pq().PQsocket(conn), events, 0};
    if (socket.fd < 0) return;  // libpq reports the lost connection
    while (true) {
      const int timeout = PollTimeout(deadline);
      const int ready = timeout == 0 ? 0 : poll(&socket, 1, timeout);
      if (ready > 0 || (ready < 0 && errno != EINTR)) return;  // a poll failure shows when reading
      if (ready == 0 && PollTimeout(deadline) == 0) GiveUp();
    }
  }
  [[noreturn]] void GiveUp() {
    no_answer = "the PostgreSQL server at " + ServerAddress(conn) + " did not answer within " +
                SecondsText(AnswerLimit()) + " s";
    Fail(no_answer);
  }
};

namespace {

// ---------------------------------------------------------------------------------------------
// Statements

class PgStatement final : public SqlStatement {
 public:
  PgStatement(std::shared_ptr<PgConnection> connection, std::string name, std::string cursor,
              int parameter_count, std::size_t prefix)
      : connection_(std::move(connection)),
        name_(std::move(name)),
        cursor_(std::move(cursor)),
        parameter_count_(parameter_count),
        prefix_(prefix) {}

  ~PgStatement() override {
    Reset();
    // The last owner of a connection closes it, which drops its statements anyway.
    if (connection_.use_count() > 1 && connection_->Usable() &&
        Pq().PQtransactionStatus(connection_->conn) != PQTRANS_INERROR)
      connection_->RunQuietly(("DEALLOCATE " + name_).c_str());
  }

  std::vector<DataSet::Column> Execute(const std::vector<Variant>& values) override {
    Reset();
    if (static_cast<int>(values.size()) != parameter_count_)
      connection_->Fail("the statement has " + std::to_string(parameter_count_) + " parameters, but " +
                        std::to_string(values.size()) + " values were given");
    connection_->CheckUsable();
    std::vector<std::string> texts(values.size());
    std::vector<const char*> pointers(values.size(), nullptr);
    for (std::size_t i = 0; i < values.size(); ++i)
      if (ParameterText(values[i], static_cast<int>(i) + 1, texts[i])) pointers[i] = texts[i].c_str();

    connection_->EnsureReadOnlyTransaction();
    if (cursor_.empty()) return RunAtOnce(pointers);
    OpenCursor(pointers);
    return Columns();
  }

  bool Fetch(std::vector<Variant>& row) override {
    while (true) {
      if (batch_ && next_row_ < Pq().PQntuples(batch_.get())) {
        PGresult* r = batch_.get();
        for (std::size_t c = 0; c < types_.size() && c < row.size(); ++c) {
          const int column = static_cast<int>(c);
          if (Pq().PQgetisnull(r, next_row_, column)) {
            row[c] = Variant::MakeNull();
          } else {
            row[c] = ValueOf(std::string_view(Pq().PQgetvalue(r, next_row_, column),
                                              static_cast<std::size_t>(Pq().PQgetlength(r, next_row_, column))),
                             types_[c]);
          }
        }
        ++next_row_;
        return true;
      }
      if (done_ || !open_) return false;
      FetchBatch();
    }
  }

  void Reset() override {
    batch_.reset();
    next_row_ = 0;
    done_ = false;
    types_.clear();
    CloseCursor();
  }

 private:
  // A statement a cursor cannot read (INSERT ... RETURNING, SHOW): its rows come at once.
  std::vector<DataSet::Column> RunAtOnce(const std::vector<const char*>& values) {
    PGconn* conn = connection_->conn;
    Result result = RunPrepared(values);
    const ExecStatusType status = Pq().PQresultStatus(result.get());
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
      const std::string text = "cannot run SQL: " + ErrorText(result.get(), conn);
      connection_->EndOwnTransactionWhenUnused();
      connection_->Fail(text);
    }
    batch_ = std::move(result);
    done_ = true;
    connection_->EndOwnTransactionWhenUnused();
    return Columns();
  }

  Result RunPrepared(const std::vector<const char*>& values) {
    return connection_->Request([&](PGconn* conn) {
      return Pq().PQsendQueryPrepared(conn, name_.c_str(), parameter_count_, values.data(), nullptr, nullptr, 0);
    });
  }

  // Declares the cursor and fetches its first batch.
  void OpenCursor(const std::vector<const char*>& values) {
    PGconn* conn = connection_->conn;
    Result declared = RunPrepared(values);
    if (Pq().PQresultStatus(declared.get()) != PGRES_COMMAND_OK) {
      const std::string text = "cannot run SQL: " + ErrorText(declared.get(), conn, prefix_);
      connection_->EndOwnTransactionWhenUnused();
      connection_->Fail(text);
    }
    open_ = true;
    connection_->CursorOpened();
    try {
      FetchBatch();
    } catch (...) {
      Reset();
      throw;
    }
  }

  void FetchBatch() {
    const std::string fetch = "FETCH FORWARD " + std::to_string(TPgDatabase::kFetchRows) + " FROM " + cursor_;
    batch_.reset();
    next_row_ = 0;
    Result result = connection_->Query(fetch.c_str());
    if (Pq().PQresultStatus(result.get()) != PGRES_TUPLES_OK)
      connection_->Fail("cannot run SQL: " + ErrorText(result.get(), connection_->conn));
    batch_ = std::move(result);
    // The cursor stays open until Reset: the transaction it keeps open gives a master and its
    // details one view of the data.
    if (Pq().PQntuples(batch_.get()) < TPgDatabase::kFetchRows) done_ = true;
  }

  void CloseCursor() noexcept {
    if (!open_) return;
    open_ = false;
    if (connection_->Usable() && Pq().PQtransactionStatus(connection_->conn) == PQTRANS_INTRANS)
      connection_->RunQuietly(("CLOSE " + cursor_).c_str());
    connection_->CursorClosed();
  }

  std::vector<DataSet::Column> Columns() {
    std::vector<DataSet::Column> columns;
    const int count = Pq().PQnfields(batch_.get());
    types_.clear();
    for (int c = 0; c < count; ++c) {
      const FieldType type = TypeOf(Pq().PQftype(batch_.get(), c));
      columns.push_back({Pq().PQfname(batch_.get(), c), type});
      types_.push_back(type);
    }
    return columns;
  }

  // The text of a parameter; false for SQL NULL.
  bool ParameterText(const Variant& value, int number, std::string& out) const {
    switch (value.type()) {
      case Variant::Type::Empty:
      case Variant::Type::Null:
        return false;
      case Variant::Type::Boolean:
        out = value.AsBoolean() ? "true" : "false";
        return true;
      case Variant::Type::Integer:
        out = std::to_string(value.AsInteger());
        return true;
      case Variant::Type::Float:
        out = FloatText(value.AsFloat());
        return true;
      case Variant::Type::String:
        out = value.AsString();
        if (out.find('\0') != std::string::npos)
          connection_->Fail("parameter $" + std::to_string(number) + " holds a text with a NUL character");
        return true;
      case Variant::Type::DateTime:
        if (!IsoDateTime(value.AsDateTime(), out))
          connection_->Fail("parameter $" + std::to_string(number) + " holds a date out of range (" +
                            FloatText(value.AsDateTime().serial) + ")");
        return true;
    }
    return false;
  }

  std::shared_ptr<PgConnection> connection_;
  std::string name_;    //!< of the prepared statement
  std::string cursor_;  //!< empty for statements that are not read through a cursor
  int parameter_count_;
  std::size_t prefix_;  //!< characters before the caller's SQL in the prepared text
  Result batch_;        //!< the rows fetched last
  int next_row_ = 0;
  bool open_ = false;   //!< the cursor is open on the server
  bool done_ = false;   //!< no rows beyond batch_
  std::vector<FieldType> types_;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// TPgDatabase

const ClassInfo& TPgDatabase::StaticClass() {
  static const ClassInfo info = [] {
    ClassInfo c("TPgDatabase", &SqlDatabase::StaticClass(), [] { return std::make_unique<TPgDatabase>(); });
    PropertyList<TPgDatabase> p(c);
    p.String("ConnectionString", &TPgDatabase::ConnectionString, &TPgDatabase::SetConnectionString);
    p.Integer("AnswerTimeout", &TPgDatabase::AnswerTimeout, &TPgDatabase::SetAnswerTimeout).Default(std::int64_t{0});
    return c;
  }();
  return info;
}

TPgDatabase::~TPgDatabase() { DisconnectQuietly(); }

void TPgDatabase::SetConnectionString(const std::string& connection_string) {
  if (connection_string == connection_string_) return;
  SetConnected(false);
  connection_string_ = connection_string;
}

void TPgDatabase::SetAnswerTimeout(int seconds) {
  if (seconds < 0)
    Fail("AnswerTimeout is a number of seconds, or 0 for the statement timeout plus 30 s, not " +
         std::to_string(seconds));
  answer_timeout_ = seconds;
  if (connection_) connection_->answer_timeout = seconds;
}

std::string TPgDatabase::Placeholder(int number) const { return "$" + std::to_string(number); }

void TPgDatabase::DoConnect() {
  try {
    Pq();
  } catch (const Exception& e) {
    Fail(std::string("cannot connect: ") + e.what());
  }
  PGconn* conn = Connect(ConnectSettings(connection_string_));
  if (!conn) Fail("out of memory while connecting");
  auto connection = std::make_shared<PgConnection>(conn, Label(*this));
  if (Pq().PQstatus(conn) != CONNECTION_OK) Fail("cannot connect: " + ConnectError(conn, connection_string_));
  Pq().PQsetNoticeProcessor(conn, [](void*, const char*) {}, nullptr);
  // Requests wait for the server in poll(), never inside libpq.
  if (Pq().PQsetnonblocking(conn, 1) != 0) Fail("cannot set up the session: " + OneLine(Pq().PQerrorMessage(conn)));
  connection->answer_timeout = answer_timeout_;
  Result setup = connection->Query(kSessionSetup);
  if (Pq().PQresultStatus(setup.get()) != PGRES_COMMAND_OK)
    Fail("cannot set up the session: " + ErrorText(setup.get(), conn));
  connection->ReadStatementTimeout();
  connection_ = std::move(connection);
}

void TPgDatabase::DoDisconnect() { connection_.reset(); }

std::unique_ptr<SqlStatement> TPgDatabase::DoPrepare(const std::string& sql, int parameter_count) {
  if (!connection_) Fail("not connected");
  connection_->label = Label(*this);
  const std::int64_t id = ++connection_->next_id;
  const std::string name = "brelix_s" + std::to_string(id);
  const std::string word = FirstWord(sql);
  const bool cursor = word == "select" || word == "with" || word == "values" || word == "table";
  const std::string cursor_name = cursor ? "brelix_c" + std::to_string(id) : std::string();
  const std::string prefix = cursor ? "DECLARE " + cursor_name + " NO SCROLL CURSOR FOR " : std::string();
  const std::string text = prefix + sql;
  Result prepared = connection_->Request([&](PGconn* conn) {
    return Pq().PQsendPrepare(conn, name.c_str(), text.c_str(), parameter_count, nullptr);
  });
  if (Pq().PQresultStatus(prepared.get()) != PGRES_COMMAND_OK)
    Fail("cannot prepare SQL: " + ErrorText(prepared.get(), connection_->conn, prefix.size()));
  ++prepared_count_;
  return std::make_unique<PgStatement>(connection_, name, cursor_name, parameter_count, prefix.size());
}

void TPgDatabase::ExecuteScript(const std::string& sql) {
  SetConnected(true);
  // The script may end transactions and begin others, which the queries then have to look at
  // again.
  if (Pq().PQtransactionStatus(connection_->conn) == PQTRANS_IDLE) connection_->own_transaction = false;
  connection_->read_only = false;
  Result result = connection_->Query(sql.c_str());
  const ExecStatusType status = Pq().PQresultStatus(result.get());
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
    Fail("cannot run SQL: " + ErrorText(result.get(), connection_->conn));
  connection_->ReadStatementTimeout();  // the script may have set another
}

}  // namespace brelix::data
