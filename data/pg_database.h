#pragma once
// The PostgreSQL database: TPgDatabase in form files. It connects with a libpq connection string
// (ConnectionString: "host=... port=... dbname=... user=..." or a postgresql:// URI) and prepares
// the statements of the queries on it.
//
// Queries read their rows through server-side cursors, a batch at a time, so that a large result
// is never held in memory and a detail query can run while its master is still being read on
// the same connection. Cursors need a transaction: when none is open, the first query opens one
// and the last query to finish ends it.
//
// Report queries only read: the transaction a query opens is READ ONLY, and one the host began
// through ExecuteScript is made read-only when a query runs in it, so a statement that would
// write (INSERT, UPDATE, CREATE, nextval()) is refused by the server. Statements on temporary
// tables are the exception the server makes.
//
// Nothing waits forever: unless the ConnectionString (or libpq's environment, PGCONNECT_TIMEOUT
// and PGOPTIONS) sets its own, connecting waits 10 s for the server (connect_timeout=10) and each
// statement runs under a statement_timeout of 5 minutes, passed in the server options. TCP
// keepalives (probes after 30 s of silence, every 10 s, 3 unanswered end the connection) notice a
// host that vanished, unless the ConnectionString sets its own keepalive settings.
//
// The client waits for each answer of the server at most AnswerTimeout seconds; 0 (the default)
// waits the session's statement timeout plus 30 s (5 min 30 s unless the connection string sets
// another statement timeout; no limit when it sets none). A server that does not answer in time
// (frozen, but its connection still open) fails the request with a message naming the server and
// the wait; the connection is given up then, and later requests fail at once with the same
// message until the database disconnects.

#include <cstdint>
#include <memory>
#include <string>

#include "data/sql_query.h"

namespace brelix::data {

struct PgConnection;

class TPgDatabase : public SqlDatabase {
  BRELIX_PERSISTENT_CLASS
 public:
  TPgDatabase() = default;
  ~TPgDatabase() override;

  const std::string& ConnectionString() const { return connection_string_; }
  //! Sets the libpq connection string; a connected database disconnects first.
  void SetConnectionString(const std::string& connection_string);

  //! Seconds the client waits for an answer of the server; 0 for the statement timeout plus 30 s.
  int AnswerTimeout() const { return answer_timeout_; }
  //! Sets the wait, also for an open connection; a negative value raises EDatabaseError.
  void SetAnswerTimeout(int seconds);

  //! "$1", "$2", ...
  std::string Placeholder(int number) const override;

  //! Runs SQL statements without parameters (separated by ";"), connecting first when needed:
  //! creating tables, filling them, setting options. They may write, unless a query's read-only
  //! transaction is still open. A failure raises EDatabaseError with the server's text.
  void ExecuteScript(const std::string& sql);

  //! How many statements this database has prepared so far; queries re-use theirs, so this
  //! shows whether a detail query prepared once for all master records.
  std::int64_t PreparedCount() const { return prepared_count_; }

  //! Rows a query asks the server for at a time.
  static constexpr int kFetchRows = 500;

 protected:
  void DoConnect() override;
  void DoDisconnect() override;
  std::unique_ptr<SqlStatement> DoPrepare(const std::string& sql, int parameter_count) override;

 private:
  std::string connection_string_;
  //! The open connection; statements share it, so it closes when the last of them is gone.
  std::shared_ptr<PgConnection> connection_;
  std::int64_t prepared_count_ = 0;
  int answer_timeout_ = 0;
};

}  // namespace brelix::data
