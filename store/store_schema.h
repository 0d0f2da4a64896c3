#pragma once

#include <SQLiteCpp/Database.h>

#include <stdexcept>

namespace tessary::store {

// The layout of the store file this build reads and writes, kept in the file's `user_version`. A file
// without one (0) is either new or from before layouts were numbered; both are brought to this one.
// 2 added the table of local files' content hashes ("FileHash").
inline constexpr int kStoreSchemaVersion = 2;

// The store file was written by a newer version of the app, in a layout this one does not know.
class NewerStoreLayoutError : public std::runtime_error {
 public:
  NewerStoreLayoutError(int fileVersion, int knownVersion);
};

// Throws NewerStoreLayoutError for a file from a newer version; reads only.
void checkStoreLayoutIsKnown(SQLite::Database& database);

// Brings the store file to the current layout in one transaction: creates the tables and indexes of
// a new file, and adds what an older file lacks. Throws NewerStoreLayoutError for a file from a
// newer version, which is left untouched; SQLite's errors go to the caller.
void prepareStoreSchema(SQLite::Database& database);

}  // namespace tessary::store
