#pragma once
// Runs SQL on the SQLite peer of a benchmark; a failure throws with
// SQLite's message, so a broken peer never passes for a fast one.

#include <sqlite3.h>

#include <stdexcept>
#include <string>

namespace bench_data {

inline void SqliteExec(sqlite3* db, const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::string m = err ? err : "sqlite error";
    sqlite3_free(err);
    throw std::runtime_error(m);
  }
}

}  // namespace bench_data
