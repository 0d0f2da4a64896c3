#include "store/store_schema.h"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <sqlite3.h>

#include <string>

#include "foundation/unicode_text.h"

namespace tessary::store {

namespace {

// Each statement uses IF NOT EXISTS, so running the whole text on an older file adds only what is
// missing, such as FileHash on a layout-1 file. The folded-name columns are not in these
// definitions; addFoldedNameColumn adds them to new and old tables alike.
constexpr const char* kTables = R"sql(
CREATE TABLE IF NOT EXISTS CDAsset (
  rowKey INTEGER PRIMARY KEY AUTOINCREMENT,
  apiAssetId TEXT,
  apiCurrentVersion INTEGER NOT NULL DEFAULT 0,
  apiFilePath TEXT,
  apiOriginalFileURL TEXT,
  apiOriginalHash TEXT,
  apiProjectId TEXT,
  apiTags TEXT,
  apiUploadDate TEXT,
  apiUserId TEXT,
  lastSyncDate TEXT,
  syncStatus TEXT,
  systemFileId TEXT
);
CREATE TABLE IF NOT EXISTS CDProject (
  rowKey INTEGER PRIMARY KEY AUTOINCREMENT,
  apiCreationDate TEXT,
  apiGenres TEXT,
  apiLastUpdateDate TEXT,
  apiName TEXT,
  apiProjectId TEXT,
  apiTags TEXT,
  apiUserId TEXT,
  apiUserPermissions TEXT,
  filePath TEXT,
  lastSyncDate TEXT,
  syncStatus TEXT,
  systemFileId TEXT
);
CREATE TABLE IF NOT EXISTS CDUserInfo (
  rowKey INTEGER PRIMARY KEY AUTOINCREMENT,
  displayName TEXT,
  email TEXT,
  id TEXT,
  lastKnownSyncPath TEXT,
  lastLogin INTEGER,
  syncBookmark BLOB
);
-- Content hashes of local files, for every user; the primary key is the file's identity.
CREATE TABLE IF NOT EXISTS FileHash (
  device INTEGER NOT NULL,
  fileNumber TEXT NOT NULL,
  size INTEGER NOT NULL,
  modificationTimeNs INTEGER NOT NULL,
  statusChangeTimeNs INTEGER NOT NULL,
  sha256Hex TEXT NOT NULL,
  PRIMARY KEY (device, fileNumber)
) WITHOUT ROWID;
)sql";

// The folded-name indexes also serve every query by user (and project).
constexpr const char* kIndexes = R"sql(
DROP INDEX IF EXISTS CDAsset_byUserAndProject;
DROP INDEX IF EXISTS CDProject_byUser;
CREATE INDEX IF NOT EXISTS CDAsset_byFoldedName ON CDAsset (apiUserId, apiProjectId, apiFilePathFolded);
CREATE INDEX IF NOT EXISTS CDProject_byFoldedName ON CDProject (apiUserId, filePathFolded);
CREATE INDEX IF NOT EXISTS CDUserInfo_byId ON CDUserInfo (id);
)sql";

// tessary_folded(text): the case-folded canonical form the store keeps of names, for filling the
// folded-name column of rows written before it existed. Any other value gives NULL.
void foldedFunction(sqlite3_context* context, int argumentCount, sqlite3_value** arguments) {
  if (argumentCount != 1 || sqlite3_value_type(arguments[0]) != SQLITE_TEXT) {
    sqlite3_result_null(context);
    return;
  }
  // The text is fetched before its byte count, so the count is that of the UTF-8 form just
  // returned, and the view carries its own length.
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(arguments[0]));
  const auto folded =
      caseFoldedText(std::string_view(text, static_cast<std::size_t>(sqlite3_value_bytes(arguments[0]))));
  // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because folded is destroyed when
  // the function returns.
  sqlite3_result_text(context, folded.data(), static_cast<int>(folded.size()), SQLITE_TRANSIENT);
}

bool hasColumn(SQLite::Database& database, const char* table, const char* column) {
  SQLite::Statement query(database, "SELECT 1 FROM pragma_table_info(?) WHERE name = ?");
  query.bind(1, table);
  query.bind(2, column);
  // A row comes back only when the table lists that column, so a missing table also gives false.
  return query.executeStep();
}

// Adds a folded-name column to a table from before it existed and fills it.
void addFoldedNameColumn(SQLite::Database& database, const char* table, const char* nameColumn,
                         const char* foldedColumn) {
  // Returning early makes a rerun harmless: ALTER TABLE would fail on a column that already
  // exists.
  if (hasColumn(database, table, foldedColumn)) return;
  database.exec(std::string("ALTER TABLE ") + table + " ADD COLUMN " + foldedColumn + " TEXT");
  // Fills every existing row; for example, a CDAsset row whose apiFilePath is NULL gets a NULL
  // apiFilePathFolded. tessary_folded must already be registered on this connection.
  database.exec(std::string("UPDATE ") + table + " SET " + foldedColumn + " = tessary_folded(" + nameColumn + ")");
}

int userVersion(SQLite::Database& database) { return database.execAndGet("PRAGMA user_version").getInt(); }

}  // namespace

NewerStoreLayoutError::NewerStoreLayoutError(int fileVersion, int knownVersion)
    : std::runtime_error("The store file was written by a newer version of the app (layout " +
                         std::to_string(fileVersion) + "; this version knows up to " + std::to_string(knownVersion) +
                         ") and is left untouched") {}

void checkStoreLayoutIsKnown(SQLite::Database& database) {
  // Versions 0 through kStoreSchemaVersion pass; a file at 3 throws, with both numbers in the
  // message.
  if (const int version = userVersion(database); version > kStoreSchemaVersion) {
    throw NewerStoreLayoutError(version, kStoreSchemaVersion);
  }
}

void prepareStoreSchema(SQLite::Database& database) {
  checkStoreLayoutIsKnown(database);
  // An up-to-date file returns here, before any transaction, so the write lock is never taken.
  if (userVersion(database) == kStoreSchemaVersion) return;
  // Registered only on the upgrade path, because only the fill in addFoldedNameColumn calls it. A
  // failure is thrown as SQLite's own error.
  const int registered = sqlite3_create_function_v2(database.getHandle(), "tessary_folded", 1,
                                                    SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, foldedFunction,
                                                    nullptr, nullptr, nullptr);
  if (registered != SQLITE_OK) throw SQLite::Exception(database.getHandle(), registered);

  // IMMEDIATE takes the write lock at BEGIN, so the version read below cannot change before the
  // commit.
  SQLite::Transaction transaction(database, SQLite::TransactionBehavior::IMMEDIATE);
  // Another process may have prepared the file while this one waited for the write lock.
  checkStoreLayoutIsKnown(database);
  // Returning here destroys the uncommitted transaction, which rolls it back; nothing was written.
  if (userVersion(database) == kStoreSchemaVersion) return;
  database.exec(kTables);
  addFoldedNameColumn(database, "CDAsset", "apiFilePath", "apiFilePathFolded");
  addFoldedNameColumn(database, "CDProject", "filePath", "filePathFolded");
  // Runs after both folded columns exist, because the new indexes name them.
  database.exec(kIndexes);
  // Written last, inside the transaction: if any earlier step fails, the old version stays and the
  // whole upgrade runs again on the next open.
  database.exec("PRAGMA user_version = " + std::to_string(kStoreSchemaVersion));
  transaction.commit();
}

}  // namespace tessary::store
