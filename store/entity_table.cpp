#include "store/entity_table.h"

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Database.h>
#include <sqlite3.h>

#include <chrono>
#include <cstring>

#include "foundation/unicode_text.h"

namespace tessary::store {

namespace {

SqlValue text(const std::optional<std::string>& value) {
  if (!value) return std::monostate{};
  return *value;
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
  std::string joined;
  for (const char* attribute : EntityTable<Row>::attributes) {
    if (!joined.empty()) joined += separator;
    joined += attribute;
    joined += eachSuffix;
  }
  return joined;
}

template <typename Row>
SqlValue foldedName(const Row& row) {
  const auto& name = EntityTable<Row>::nameOf(row);
  if (!name) return std::monostate{};
  return caseFoldedText(*name);
}

}  // namespace

void bindValue(SQLite::Statement& statement, int index, const SqlValue& value) {
  if (std::holds_alternative<std::monostate>(value)) {
    statement.bind(index);
  } else if (const auto* number = std::get_if<std::int64_t>(&value)) {
    statement.bind(index, *number);
  } else if (const auto* string = std::get_if<std::string>(&value)) {
    statement.bind(index, *string);
  } else {
    // SQLite binds NULL for a null pointer, so empty bytes need a pointer of their own.
    static const std::uint8_t kNoBytes = 0;
    const auto& bytes = std::get<std::vector<std::uint8_t>>(value);
    statement.bind(index, bytes.empty() ? &kNoBytes : bytes.data(), static_cast<int>(bytes.size()));
  }
}

std::array<SqlValue, 12> EntityTable<CDAsset>::values(const CDAsset& row) {
  return {text(row.apiAssetId), row.apiCurrentVersion,  text(row.apiFilePath), text(row.apiOriginalFileURL),
          text(row.apiOriginalHash), text(row.apiProjectId), text(row.apiTags),     text(row.apiUploadDate),
          text(row.apiUserId),  text(row.lastSyncDate), text(row.syncStatus),  text(row.systemFileId)};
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

std::array<SqlValue, 12> EntityTable<CDProject>::values(const CDProject& row) {
  return {text(row.apiCreationDate), text(row.apiGenres),    text(row.apiLastUpdateDate),
          text(row.apiName),         text(row.apiProjectId), text(row.apiTags),
          text(row.apiUserId),       text(row.apiUserPermissions), text(row.filePath),
          text(row.lastSyncDate),    text(row.syncStatus),   text(row.systemFileId)};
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

std::array<SqlValue, 6> EntityTable<CDUserInfo>::values(const CDUserInfo& row) {
  SqlValue lastLogin = std::monostate{};
  if (row.lastLogin) lastLogin = storedDate(*row.lastLogin);
  SqlValue bookmark = std::monostate{};
  if (row.syncBookmark) bookmark = *row.syncBookmark;
  return {text(row.displayName), text(row.email), text(row.id), text(row.lastKnownSyncPath), lastLogin, bookmark};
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
std::string EntitySql<Row>::selectWhere(const std::string& where) {
  return "SELECT " + selectColumns() + " FROM " + EntityTable<Row>::name + " WHERE " + where;
}

template <typename Row>
std::int64_t EntitySql<Row>::insert(SQLite::Database& database, const Row& row) {
  std::string columns = joinedAttributes<Row>(", ", "");
  std::string placeholders;
  for (std::size_t i = 0; i < EntityTable<Row>::attributes.size(); ++i) placeholders += i ? ", ?" : "?";
  if constexpr (HasFoldedName<Row>) {
    columns += std::string(", ") + EntityTable<Row>::foldedNameColumn;
    placeholders += ", ?";
  }
  SQLite::Statement statement(database, std::string("INSERT INTO ") + EntityTable<Row>::name + " (" + columns +
                                            ") VALUES (" + placeholders + ")");
  int index = 1;
  for (const auto& value : EntityTable<Row>::values(row)) bindValue(statement, index++, value);
  if constexpr (HasFoldedName<Row>) bindValue(statement, index, foldedName(row));
  statement.exec();
  return database.getLastInsertRowid();
}

template <typename Row>
void EntitySql<Row>::updateChanged(SQLite::Database& database, std::int64_t key, const Row& before, const Row& after) {
  const auto old = EntityTable<Row>::values(before);
  const auto now = EntityTable<Row>::values(after);
  std::string assignments;
  std::vector<const SqlValue*> changed;
  for (std::size_t i = 0; i < now.size(); ++i) {
    if (old[i] == now[i]) continue;
    if (!assignments.empty()) assignments += ", ";
    assignments += std::string(EntityTable<Row>::attributes[i]) + " = ?";
    changed.push_back(&now[i]);
  }
  SqlValue folded;
  if constexpr (HasFoldedName<Row>) {
    if (EntityTable<Row>::nameOf(before) != EntityTable<Row>::nameOf(after)) {
      assignments += std::string(", ") + EntityTable<Row>::foldedNameColumn + " = ?";
      folded = foldedName(after);
      changed.push_back(&folded);
    }
  }
  if (changed.empty()) return;
  // The row is matched with its owner too: nothing a store object holds reaches another user's row.
  SQLite::Statement statement(database, std::string("UPDATE ") + EntityTable<Row>::name + " SET " + assignments +
                                            " WHERE rowKey = ? AND " + EntityTable<Row>::ownerColumn + " IS ?");
  int index = 1;
  for (const auto* value : changed) bindValue(statement, index++, *value);
  statement.bind(index++, key);
  bindValue(statement, index, text(EntityTable<Row>::owner(before)));
  statement.exec();
}

template <typename Row>
std::string EntitySql<Row>::deleteByKeyAndOwner() {
  return std::string("DELETE FROM ") + EntityTable<Row>::name + " WHERE rowKey = ? AND " +
         EntityTable<Row>::ownerColumn + " = ?";
}

template struct EntitySql<CDAsset>;
template struct EntitySql<CDProject>;
template struct EntitySql<CDUserInfo>;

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
