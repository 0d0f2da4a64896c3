#include "store/entity_table.h"

#include <SQLiteCpp/Column.h>
#include <sqlite3.h>

#include <chrono>
#include <cstring>

namespace tessary::store {

namespace {

void bindText(SQLite::Statement& statement, int index, const std::optional<std::string>& value) {
  value ? statement.bind(index, *value) : statement.bind(index);
}

std::optional<std::string> readText(const SQLite::Statement& statement, int index) {
  const auto column = statement.getColumn(index);
  if (!column.isText()) return std::nullopt;
  return column.getString();
}

// Dates are kept as nanoseconds since 1970, which round-trips a system_clock time exactly.
std::int64_t storedDate(std::chrono::system_clock::time_point date) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(date.time_since_epoch()).count();
}

std::chrono::system_clock::time_point dateFromStored(std::int64_t nanoseconds) {
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(nanoseconds)));
}

std::vector<std::uint8_t> blobOf(const SQLite::Column& column) {
  const auto* bytes = static_cast<const std::uint8_t*>(column.getBlob());
  return std::vector<std::uint8_t>(bytes, bytes + column.getBytes());
}

constexpr const char* kDateAttribute = "lastLogin";

template <typename Row>
std::string joinedAttributes(const char* separator, const char* eachSuffix) {
  std::string text;
  for (const char* attribute : EntityTable<Row>::attributes) {
    if (!text.empty()) text += separator;
    text += attribute;
    text += eachSuffix;
  }
  return text;
}

}  // namespace

void EntityTable<CDAsset>::bind(SQLite::Statement& statement, const CDAsset& row) {
  bindText(statement, 1, row.apiAssetId);
  statement.bind(2, row.apiCurrentVersion);
  bindText(statement, 3, row.apiFilePath);
  bindText(statement, 4, row.apiOriginalFileURL);
  bindText(statement, 5, row.apiOriginalHash);
  bindText(statement, 6, row.apiProjectId);
  bindText(statement, 7, row.apiTags);
  bindText(statement, 8, row.apiUploadDate);
  bindText(statement, 9, row.apiUserId);
  bindText(statement, 10, row.lastSyncDate);
  bindText(statement, 11, row.syncStatus);
  bindText(statement, 12, row.systemFileId);
}

CDAsset EntityTable<CDAsset>::read(const SQLite::Statement& statement) {
  CDAsset row;
  row.objectId = {name, statement.getColumn(0).getInt64()};
  row.apiAssetId = readText(statement, 1);
  const auto version = statement.getColumn(2);
  row.apiCurrentVersion = version.isInteger() ? version.getInt64() : 0;
  row.apiFilePath = readText(statement, 3);
  row.apiOriginalFileURL = readText(statement, 4);
  row.apiOriginalHash = readText(statement, 5);
  row.apiProjectId = readText(statement, 6);
  row.apiTags = readText(statement, 7);
  row.apiUploadDate = readText(statement, 8);
  row.apiUserId = readText(statement, 9);
  row.lastSyncDate = readText(statement, 10);
  row.syncStatus = readText(statement, 11);
  row.systemFileId = readText(statement, 12);
  return row;
}

void EntityTable<CDProject>::bind(SQLite::Statement& statement, const CDProject& row) {
  bindText(statement, 1, row.apiCreationDate);
  bindText(statement, 2, row.apiGenres);
  bindText(statement, 3, row.apiLastUpdateDate);
  bindText(statement, 4, row.apiName);
  bindText(statement, 5, row.apiProjectId);
  bindText(statement, 6, row.apiTags);
  bindText(statement, 7, row.apiUserId);
  bindText(statement, 8, row.apiUserPermissions);
  bindText(statement, 9, row.filePath);
  bindText(statement, 10, row.lastSyncDate);
  bindText(statement, 11, row.syncStatus);
  bindText(statement, 12, row.systemFileId);
}

CDProject EntityTable<CDProject>::read(const SQLite::Statement& statement) {
  CDProject row;
  row.objectId = {name, statement.getColumn(0).getInt64()};
  row.apiCreationDate = readText(statement, 1);
  row.apiGenres = readText(statement, 2);
  row.apiLastUpdateDate = readText(statement, 3);
  row.apiName = readText(statement, 4);
  row.apiProjectId = readText(statement, 5);
  row.apiTags = readText(statement, 6);
  row.apiUserId = readText(statement, 7);
  row.apiUserPermissions = readText(statement, 8);
  row.filePath = readText(statement, 9);
  row.lastSyncDate = readText(statement, 10);
  row.syncStatus = readText(statement, 11);
  row.systemFileId = readText(statement, 12);
  return row;
}

void EntityTable<CDUserInfo>::bind(SQLite::Statement& statement, const CDUserInfo& row) {
  bindText(statement, 1, row.displayName);
  bindText(statement, 2, row.email);
  bindText(statement, 3, row.id);
  bindText(statement, 4, row.lastKnownSyncPath);
  row.lastLogin ? statement.bind(5, storedDate(*row.lastLogin)) : statement.bind(5);
  if (row.syncBookmark) {
    // SQLite binds NULL for a null pointer, so empty data needs a pointer of its own.
    static const std::uint8_t kNoBytes = 0;
    const auto& bytes = *row.syncBookmark;
    statement.bind(6, bytes.empty() ? &kNoBytes : bytes.data(), static_cast<int>(bytes.size()));
  } else {
    statement.bind(6);
  }
}

CDUserInfo EntityTable<CDUserInfo>::read(const SQLite::Statement& statement) {
  CDUserInfo row;
  row.objectId = {name, statement.getColumn(0).getInt64()};
  row.displayName = readText(statement, 1);
  row.email = readText(statement, 2);
  row.id = readText(statement, 3);
  row.lastKnownSyncPath = readText(statement, 4);
  if (const auto lastLogin = statement.getColumn(5); lastLogin.isInteger()) {
    row.lastLogin = dateFromStored(lastLogin.getInt64());
  }
  if (const auto bookmark = statement.getColumn(6); bookmark.isBlob()) {
    row.syncBookmark = blobOf(bookmark);
  }
  return row;
}

template <typename Row>
std::string EntitySql<Row>::selectColumns() {
  return "rowKey, " + joinedAttributes<Row>(", ", "");
}

template <typename Row>
std::string EntitySql<Row>::insert() {
  std::string placeholders;
  for (std::size_t i = 0; i < EntityTable<Row>::attributes.size(); ++i) placeholders += i ? ", ?" : "?";
  return std::string("INSERT INTO ") + EntityTable<Row>::name + " (" + joinedAttributes<Row>(", ", "") +
         ") VALUES (" + placeholders + ")";
}

template <typename Row>
std::string EntitySql<Row>::updateByKey() {
  return std::string("UPDATE ") + EntityTable<Row>::name + " SET " + joinedAttributes<Row>(", ", " = ?") +
         " WHERE rowKey = ?";
}

template struct EntitySql<CDAsset>;
template struct EntitySql<CDProject>;
template struct EntitySql<CDUserInfo>;

const char* storeSchema() {
  return R"sql(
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
CREATE INDEX IF NOT EXISTS CDAsset_byUserAndProject ON CDAsset (apiUserId, apiProjectId);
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
CREATE INDEX IF NOT EXISTS CDProject_byUser ON CDProject (apiUserId);
CREATE TABLE IF NOT EXISTS CDUserInfo (
  rowKey INTEGER PRIMARY KEY AUTOINCREMENT,
  displayName TEXT,
  email TEXT,
  id TEXT,
  lastKnownSyncPath TEXT,
  lastLogin INTEGER,
  syncBookmark BLOB
);
CREATE INDEX IF NOT EXISTS CDUserInfo_byId ON CDUserInfo (id);
)sql";
}

FetchResult fetchResultFromRow(const SQLite::Statement& statement, const char* entityName) {
  FetchResult result;
  result.values.emplace("objectId", ManagedObjectId{entityName, statement.getColumn(0).getInt64()});
  for (int index = 1; index < statement.getColumnCount(); ++index) {
    const auto column = statement.getColumn(index);
    const char* attribute = column.getName();
    switch (column.getType()) {
      case SQLITE_INTEGER:
        if (std::strcmp(attribute, kDateAttribute) == 0) {
          result.values.emplace(attribute, dateFromStored(column.getInt64()));
        } else {
          result.values.emplace(attribute, column.getInt64());
        }
        break;
      case SQLITE_FLOAT:
        result.values.emplace(attribute, column.getDouble());
        break;
      case SQLITE_TEXT:
        result.values.emplace(attribute, column.getString());
        break;
      case SQLITE_BLOB:
        result.values.emplace(attribute, blobOf(column));
        break;
      default:  // NULL: an attribute without value has no key
        break;
    }
  }
  return result;
}

}  // namespace tessary::store
