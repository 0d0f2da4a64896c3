#pragma once

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <array>
#include <functional>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "store/cd_asset.h"
#include "store/cd_asset_read_only.h"
#include "store/cd_project_read_only.h"
#include "store/cd_user_info_read_only.h"
#include "store/cd_project.h"
#include "store/cd_user_info.h"
#include "store/fetch_result.h"
#include "store/statement_cache.h"

namespace tessary::store {

// One value as it is bound to a statement: NULL, an integer, text or bytes.
using SqlValue = std::variant<std::monostate, std::int64_t, std::string, std::vector<std::uint8_t>>;

void bindValue(SQLite::Statement& statement, int index, const SqlValue& value);

// How a row class maps to its table: the attribute columns in the entity's order, the owner column,
// how a row's values are bound and read back. Every table's key is `rowKey`, an INTEGER PRIMARY KEY
// AUTOINCREMENT, so the key of a deleted row is never used again. Asset and project rows also keep
// their name case-folded and canonical in a column of its own (`foldedNameColumn`, not an attribute),
// indexed with the user (and project), so a free-name search reads only the rows that share its
// prefix.
template <typename Row>
struct EntityTable;

template <>
struct EntityTable<CDAsset> {
  static constexpr const char* name = "CDAsset";
  static constexpr std::array<const char*, 12> attributes{
      "apiAssetId", "apiCurrentVersion", "apiFilePath", "apiOriginalFileURL", "apiOriginalHash", "apiProjectId",
      "apiTags",    "apiUploadDate",     "apiUserId",   "lastSyncDate",       "syncStatus",      "systemFileId"};
  static constexpr const char* ownerColumn = "apiUserId";
  static constexpr const char* foldedNameColumn = "apiFilePathFolded";
  static void setOwner(CDAsset& row, const std::string& userId) { row.apiUserId = userId; }
  static const std::optional<std::string>& owner(const CDAsset& row) { return row.apiUserId; }
  static const std::optional<std::string>& nameOf(const CDAsset& row) { return row.apiFilePath; }
  static std::array<SqlValue, attributes.size()> values(const CDAsset& row);
  // Reads the attributes from the columns 1 to 12 (column 0 is the key).
  static CDAsset read(const SQLite::Statement& statement);
};

template <>
struct EntityTable<CDProject> {
  static constexpr const char* name = "CDProject";
  static constexpr std::array<const char*, 12> attributes{
      "apiCreationDate", "apiGenres",          "apiLastUpdateDate", "apiName",      "apiProjectId", "apiTags",
      "apiUserId",       "apiUserPermissions", "filePath",          "lastSyncDate", "syncStatus",   "systemFileId"};
  static constexpr const char* ownerColumn = "apiUserId";
  static constexpr const char* foldedNameColumn = "filePathFolded";
  static void setOwner(CDProject& row, const std::string& userId) { row.apiUserId = userId; }
  static const std::optional<std::string>& owner(const CDProject& row) { return row.apiUserId; }
  static const std::optional<std::string>& nameOf(const CDProject& row) { return row.filePath; }
  static std::array<SqlValue, attributes.size()> values(const CDProject& row);
  static CDProject read(const SQLite::Statement& statement);
};

template <>
struct EntityTable<CDUserInfo> {
  static constexpr const char* name = "CDUserInfo";
  static constexpr std::array<const char*, 6> attributes{"displayName", "email",        "id",
                                                         "lastKnownSyncPath", "lastLogin", "syncBookmark"};
  static constexpr const char* ownerColumn = "id";
  static void setOwner(CDUserInfo& row, const std::string& userId) { row.id = userId; }
  static const std::optional<std::string>& owner(const CDUserInfo& row) { return row.id; }
  static std::array<SqlValue, attributes.size()> values(const CDUserInfo& row);
  static CDUserInfo read(const SQLite::Statement& statement);
};

template <typename Row>
concept HasFoldedName = requires { EntityTable<Row>::foldedNameColumn; };

// The statements of a table, made from its fixed names only; every value is a bound parameter.
template <typename Row>
struct EntitySql {
  // "rowKey, a1, a2, ..."
  static std::string selectColumns();
  // SELECT of the key and every attribute, with a WHERE clause.
  static std::string selectWhere(const std::string& where);
  // Inserts a row with every attribute (and its folded name). Returns the new key.
  static std::int64_t insert(StatementCache& statements, const Row& row);
  // Writes the attributes that differ between `before` and `after` into the row with the key and
  // `before`'s owner; a row that is gone is left alone.
  static void updateChanged(StatementCache& statements, std::int64_t key, const Row& before, const Row& after);
  // DELETE of the row with a key (parameter 1) and an owner (parameter 2).
  static std::string deleteByKeyAndOwner();
};

// One row of a fetch as a dictionary: "objectId" and every column with a value (column 0 is the key).
FetchResult fetchResultFromRow(const SQLite::Statement& statement, const char* entityName);

// The snapshot of the row a statement of EntitySql::selectWhere stands on, read straight from its
// columns: the same as `Snapshot::fromFetchResult(fetchResultFromRow(statement, ...))` (a column of
// another type than its attribute's reads as absent; a row lacking a required value gives none),
// without a dictionary per row. Loads read every row of a large folder on every pass.
template <typename Snapshot>
std::optional<Snapshot> readSnapshot(sqlite3_stmt* row);

// Runs a SELECT of the key and every attribute with its text arguments bound (none binds NULL),
// calling `visit` with each row's statement. Throws SQLite::Exception.
void forEachRow(SQLite::Database& database, const std::string& query,
                const std::vector<std::optional<std::string>>& arguments, const std::function<void(sqlite3_stmt*)>& visit);

}  // namespace tessary::store
