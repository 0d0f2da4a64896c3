#pragma once

#include <SQLiteCpp/Statement.h>

#include <array>
#include <string>

#include "store/cd_asset.h"
#include "store/cd_project.h"
#include "store/cd_user_info.h"
#include "store/fetch_result.h"

namespace tessary::store {

// How a row class maps to its table: the attribute columns in the entity's order, how a row object
// is bound to a statement and read back. Every table's key is `rowKey`, an INTEGER PRIMARY KEY
// AUTOINCREMENT, so the key of a deleted row is never used again.
template <typename Row>
struct EntityTable;

template <>
struct EntityTable<CDAsset> {
  static constexpr const char* name = "CDAsset";
  static constexpr std::array<const char*, 12> attributes{
      "apiAssetId", "apiCurrentVersion", "apiFilePath", "apiOriginalFileURL", "apiOriginalHash", "apiProjectId",
      "apiTags",    "apiUploadDate",     "apiUserId",   "lastSyncDate",       "syncStatus",      "systemFileId"};
  static void setOwner(CDAsset& row, const std::string& userId) { row.apiUserId = userId; }
  // Binds the attributes to the parameters 1 to 12.
  static void bind(SQLite::Statement& statement, const CDAsset& row);
  // Reads the attributes from the columns 1 to 12 (column 0 is the key).
  static CDAsset read(const SQLite::Statement& statement);
};

template <>
struct EntityTable<CDProject> {
  static constexpr const char* name = "CDProject";
  static constexpr std::array<const char*, 12> attributes{
      "apiCreationDate", "apiGenres",          "apiLastUpdateDate", "apiName",      "apiProjectId", "apiTags",
      "apiUserId",       "apiUserPermissions", "filePath",          "lastSyncDate", "syncStatus",   "systemFileId"};
  static void setOwner(CDProject& row, const std::string& userId) { row.apiUserId = userId; }
  static void bind(SQLite::Statement& statement, const CDProject& row);
  static CDProject read(const SQLite::Statement& statement);
};

template <>
struct EntityTable<CDUserInfo> {
  static constexpr const char* name = "CDUserInfo";
  static constexpr std::array<const char*, 6> attributes{"displayName", "email",        "id",
                                                         "lastKnownSyncPath", "lastLogin", "syncBookmark"};
  static void setOwner(CDUserInfo& row, const std::string& userId) { row.id = userId; }
  static void bind(SQLite::Statement& statement, const CDUserInfo& row);
  static CDUserInfo read(const SQLite::Statement& statement);
};

// The statements of a table, made from its fixed names only; every value is a bound parameter.
template <typename Row>
struct EntitySql {
  // "rowKey, a1, a2, ..."
  static std::string selectColumns();
  // INSERT of every attribute.
  static std::string insert();
  // UPDATE of every attribute; the key is the last parameter.
  static std::string updateByKey();
};

// The table definitions, created when missing.
const char* storeSchema();

// One row of a fetch as a dictionary: "objectId" and every column with a value (column 0 is the key).
FetchResult fetchResultFromRow(const SQLite::Statement& statement, const char* entityName);

}  // namespace tessary::store
