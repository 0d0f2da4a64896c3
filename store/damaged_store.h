#pragma once

#include <SQLiteCpp/Database.h>

#include <chrono>
#include <exception>
#include <filesystem>

namespace tessary::store {

// Throws a damaged-store error when SQLite's quick check finds the file inconsistent.
void checkStoreIntegrity(SQLite::Database& database);

// Whether an error says the store file is damaged or is no database at all.
bool isDamagedStoreError(const std::exception& error);

// Renames the store file (and its write-ahead log) aside in the same folder, with the date in the
// name, never replacing a file; drops its shared-memory index. Returns the new name of the store
// file. Throws std::system_error when the file cannot be moved.
std::filesystem::path setDamagedStoreAside(const std::filesystem::path& storeFile,
                                           std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// Makes the keys of a new store start above every key an earlier store file can have handed out
// (snapshots taken from it may still be held): above the number of microseconds since 1970.
void startKeysAfterEveryEarlierKey(SQLite::Database& database,
                                   std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

}  // namespace tessary::store
