#pragma once
// The SQLite database: TSqliteDatabase in form files. It opens an existing database file
// (FileName, relative names resolved against the program's folder) and prepares the statements
// of the queries on it.
//
// Queries run on a read-only connection: a statement that would change the file (UPDATE,
// CREATE TABLE, a writing PRAGMA) is refused. A file another program holds locked is waited
// for five seconds, then reported as locked, naming the file.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "data/sql_query.h"

struct sqlite3;

namespace brelix::data {

class TSqliteDatabase : public SqlDatabase {
  BRELIX_PERSISTENT_CLASS
 public:
  TSqliteDatabase() = default;
  ~TSqliteDatabase() override;

  const std::string& FileName() const { return file_name_; }
  //! Sets the database file; a connected database disconnects first.
  void SetFileName(const std::string& file_name);
  //! The file the database opens: FileName resolved against the program's folder.
  std::filesystem::path FullPath() const;

  //! "?1", "?2", ...
  std::string Placeholder(int number) const override;

  //! Runs SQL statements that return no rows (separated by ";"), connecting first when needed:
  //! creating tables, filling them, setting pragmas. They run on a writing connection of their
  //! own, kept while the database stays connected (so a transaction begun by one script goes on
  //! in the next); settings that last for a connection do not reach the queries. A failure
  //! raises EDatabaseError with SQLite's text.
  void ExecuteScript(const std::string& sql);

  //! How many statements this database has prepared so far; queries re-use theirs, so this
  //! shows whether a detail query prepared once for all master records.
  std::int64_t PreparedCount() const { return prepared_count_; }

 protected:
  void DoConnect() override;
  void DoDisconnect() override;
  std::unique_ptr<SqlStatement> DoPrepare(const std::string& sql, int parameter_count) override;

 private:
  //! Opens the file with the access mode (SQLITE_OPEN_READONLY or _READWRITE) and reads its
  //! header; a missing file, one that is no database or a locked one raises EDatabaseError.
  std::shared_ptr<sqlite3> OpenFile(int mode) const;

  std::string file_name_;
  //! The read-only connection of the queries; statements share it, so it closes when the last
  //! of them is gone.
  std::shared_ptr<sqlite3> connection_;
  //! The connection ExecuteScript writes through, opened by its first call.
  std::shared_ptr<sqlite3> writer_;
  std::int64_t prepared_count_ = 0;
};

}  // namespace brelix::data
