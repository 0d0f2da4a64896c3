/*
 * Recognizes a damaged SQLite store, either by a failed quick check or by SQLite's corrupt and
 * not-a-database codes, moves the file and its log aside under a dated name without overwriting
 * anything, and seeds the key counters of the store that replaces it.
 */
#include "store/damaged_store.h"

#include <fcntl.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>
#include <stdio.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <string>
#include <system_error>

namespace tessary::store {

namespace {

class DamagedStoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::string dateStamp(std::chrono::system_clock::time_point now) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[32];
  // Local time as year-month-day, then hours, minutes and seconds with no separators between them.
  std::strftime(text, sizeof text, "%Y-%m-%d-%H%M%S", &local);
  return text;
}

bool renameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  // RENAME_NOREPLACE makes the check for an existing target and the move one step, so a file
  // created meanwhile is never overwritten; an existing target gives false.
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) return false;
  throw std::system_error(errno, std::generic_category(), "Could not set the damaged store file aside");
}

}  // namespace

void checkStoreIntegrity(SQLite::Database& database) {
  // quick_check gives the single row ok when the file is consistent; otherwise only its first
  // reported problem reaches the message.
  const std::string result = database.execAndGet("PRAGMA quick_check").getString();
  if (result != "ok") throw DamagedStoreError("The store file failed its integrity check: " + result);
}

bool isDamagedStoreError(const std::exception& error) {
  if (dynamic_cast<const DamagedStoreError*>(&error)) return true;
  const auto* sqliteError = dynamic_cast<const SQLite::Exception*>(&error);
  if (!sqliteError) return false;
  // Extended result codes keep the primary code in the low byte, so every variant of corrupt and
  // not-a-database matches.
  const int code = sqliteError->getErrorCode() & 0xff;
  return code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
}

std::filesystem::path setDamagedStoreAside(const std::filesystem::path& storeFile,
                                           std::chrono::system_clock::time_point now) {
  const std::string base = storeFile.string() + ".damaged-" + dateStamp(now);
  std::filesystem::path aside = base;
  // When the dated name is taken, the suffix -2 is tried, then -3, and so on until a name is free.
  for (int attempt = 2; !renameWithoutReplacing(storeFile, aside); ++attempt) {
    aside = base + "-" + std::to_string(attempt);
  }
  // The log holds committed pages of the damaged file: it goes along, under the matching name.
  const std::filesystem::path log = storeFile.string() + "-wal";
  std::error_code ignored;
  if (std::filesystem::exists(log, ignored)) renameWithoutReplacing(log, aside.string() + "-wal");
  // A failure to remove the shared-memory index is ignored.
  std::filesystem::remove(storeFile.string() + "-shm", ignored);
  return aside;
}

void startKeysAfterEveryEarlierKey(SQLite::Database& database, std::chrono::system_clock::time_point now) {
  const auto floor = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
  // Every entity's counter restarts at the current microsecond count: one second after 1970 would
  // give 1000000.
  database.exec("DELETE FROM sqlite_sequence");
  SQLite::Statement start(database,
                          "INSERT INTO sqlite_sequence (name, seq) VALUES ('CDAsset', ?1), ('CDProject', ?1), "
                          "('CDUserInfo', ?1)");
  start.bind(1, static_cast<std::int64_t>(floor));
  start.exec();
}

}  // namespace tessary::store
