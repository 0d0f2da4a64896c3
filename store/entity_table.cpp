/*
 * Maps the asset, project and user-info rows onto their SQLite tables. Each row type becomes an
 * array of SqlValues in its attribute order and is read back from a statement whose column 0 is
 * rowKey and whose column i+1 is attribute i; the SQL builders, updateChanged and the snapshot
 * readers all index columns by that order. Inserts and updates go through a StatementCache, and
 * updates write only the columns that differ. forEachRow runs a query through the C interface and
 * calls a visitor per row; readSnapshot turns such raw rows into snapshots, and fetchResultFromRow
 * into maps keyed by column name.
 */
#include "store/entity_table.h"

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include <chrono>
#include <cstring>
#include <memory>

#include "store/row_columns.h"

namespace tessary::store {

namespace {

// An absent string becomes SQL NULL, so none and the empty string stay distinct in the table.
SqlValue text(const std::optional<std::string>& value) {
  if (!value) return std::monostate{};
  return *value;
}

// NULL, numbers and blobs read as none; nothing is converted to text.
std::optional<std::string> readText(const SQLite::Statement& statement, int index) {
  const auto column = statement.getColumn(index);
  if (!column.isText()) return std::nullopt;
  return column.getString();
}

// Dates are kept as nanoseconds since 1970, which round-trips a system_clock time exactly.
std::int64_t storedDate(std::chrono::system_clock::time_point date) {
  // One second after 1970 is stored as 1000000000.
  return std::chrono::duration_cast<std::chrono::nanoseconds>(date.time_since_epoch()).count();
}

std::chrono::system_clock::time_point dateFromStored(std::int64_t nanoseconds) {
  // duration_cast truncates toward zero when the clock's tick is coarser than a nanosecond.
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(nanoseconds)));
}

std::vector<std::uint8_t> blobOf(const SQLite::Column& column) {
  const auto* bytes = static_cast<const std::uint8_t*>(column.getBlob());
  // The bytes are copied because SQLite's pointer is only valid until the statement steps or is
  // reset.
  return std::vector<std::uint8_t>(bytes, bytes + column.getBytes());
}

// The one attribute whose integers fetchResultFromRow turns back into time points; every other
// integer stays a number.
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

// Written from the column's own reading of the row, so a query over the column and a pending row's
// match agree.
template <typename Row>
SqlValue foldedName(const Row& row) {
  auto folded = columns::foldedName<Row>.valueOf(row);
  // No folded value is written as NULL.
  if (!folded) return std::monostate{};
  return std::move(*folded);
}

}  // namespace

// Dispatches on the variant's alternative; the bind with only an index sets the parameter to NULL.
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

// The order here must match the attributes list, since read, insert and updateChanged pair entry i
// with attribute i.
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
  // A version that is NULL or not an integer reads as 0.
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
  // lastLogin is stored as integer nanoseconds and the bookmark as a blob; either one absent is
  // NULL.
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
  // A column of any other type leaves the field unset rather than failing the read.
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
  // rowKey comes first, so every reader finds the key at index 0 and attribute i at index i + 1.
  return "rowKey, " + joinedAttributes<Row>(", ", "");
}

template <typename Row>
std::string EntitySql<Row>::selectWhere(const std::string& where) {
  // The condition is pasted in as text; its placeholders are bound by the caller.
  return "SELECT " + selectColumns() + " FROM " + EntityTable<Row>::name + " WHERE " + where;
}

template <typename Row>
std::int64_t EntitySql<Row>::insert(StatementCache& statements, const Row& row) {
  // The same text for every row of the entity: made once, not for each row written.
  static const std::string sql = [] {
    std::string columns = joinedAttributes<Row>(", ", "");
    std::string placeholders;
    // Three attributes give ?, ?, ?.
    for (std::size_t i = 0; i < EntityTable<Row>::attributes.size(); ++i) placeholders += i ? ", ?" : "?";
    // Rows with a folded name get it as the last column, bound after every attribute.
    if constexpr (HasFoldedName<Row>) {
      columns += std::string(", ") + EntityTable<Row>::foldedNameColumn;
      placeholders += ", ?";
    }
    return std::string("INSERT INTO ") + EntityTable<Row>::name + " (" + columns + ") VALUES (" + placeholders + ")";
  }();
  const auto statement = statements.statement(sql);
  int index = 1;
  for (const auto& value : EntityTable<Row>::values(row)) bindValue(*statement, index++, value);
  if constexpr (HasFoldedName<Row>) bindValue(*statement, index, foldedName(row));
  statement->exec();
  // The id of the last insert on the connection, so it is read right after exec, before anything
  // else inserts on it.
  return statements.database().getLastInsertRowid();
}

template <typename Row>
void EntitySql<Row>::updateChanged(StatementCache& statements, std::int64_t key, const Row& before,
                                   const Row& after) {
  // Both rows are turned into value arrays and compared entry by entry; only differing entries go
  // into the SET list, so a change to syncStatus alone writes just that column.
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
    // The folded column is recomputed only when the name itself changed.
    if (EntityTable<Row>::nameOf(before) != EntityTable<Row>::nameOf(after)) {
      assignments += std::string(", ") + EntityTable<Row>::foldedNameColumn + " = ?";
      folded = foldedName(after);
      // changed holds pointers into now and folded, which both live until the binds below.
      changed.push_back(&folded);
    }
  }
  // Nothing differs: no statement runs.
  if (changed.empty()) return;
  // The row is matched with its owner too: nothing a store object holds reaches another user's row.
  const auto statement = statements.statement(std::string("UPDATE ") + EntityTable<Row>::name + " SET " +
                                               assignments + " WHERE rowKey = ? AND " + EntityTable<Row>::ownerColumn +
                                               " IS ?");
  // Binds follow the text: changed values, then rowKey, then the owner.
  int index = 1;
  for (const auto* value : changed) bindValue(*statement, index++, *value);
  statement->bind(index++, key);
  // The owner comes from before, so a configure that changes the owner still matches the row as
  // stored; IS also matches a NULL owner.
  bindValue(*statement, index, text(EntityTable<Row>::owner(before)));
  statement->exec();
}

template <typename Row>
std::string EntitySql<Row>::deleteByKeyAndOwner() {
  // Only the text; the caller binds the key to the first placeholder and the owner to the second.
  return std::string("DELETE FROM ") + EntityTable<Row>::name + " WHERE rowKey = ? AND " +
         EntityTable<Row>::ownerColumn + " = ?";
}

// The member templates defined here exist only for these three rows; another row type needs its
// own line.
template struct EntitySql<CDAsset>;
template struct EntitySql<CDProject>;
template struct EntitySql<CDUserInfo>;

// Keys are column names, not positions; column 0 gives objectId and a NULL column gives no key, so
// callers test for presence.
FetchResult fetchResultFromRow(const SQLite::Statement& statement, const char* entityName) {
  FetchResult result;
  result.values.emplace("objectId", ManagedObjectId{entityName, statement.getColumn(0).getInt64()});
  for (int index = 1; index < statement.getColumnCount(); ++index) {
    const auto column = statement.getColumn(index);
    const char* attribute = column.getName();
    switch (column.getType()) {
      case SQLITE_INTEGER:
        // The integer lastLogin becomes a time point again, as storedDate wrote it.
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

namespace {

// The column's text, or none when it holds anything else; no column object per value.
std::optional<std::string> textAt(sqlite3_stmt* row, int index) {
  if (sqlite3_column_type(row, index) != SQLITE_TEXT) return std::nullopt;
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row, index));
  // The length comes from sqlite3_column_bytes, so the text need not end at a NUL.
  return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(row, index)));
}

std::vector<std::uint8_t> blobAt(sqlite3_stmt* row, int index) {
  const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(row, index));
  // A zero-length blob gives an empty vector.
  return std::vector<std::uint8_t>(bytes, bytes + sqlite3_column_bytes(row, index));
}

// Lets the unique_ptr in forEachRow finalize the statement on every way out, a thrown error
// included.
struct FinalizeStatement {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};

ManagedObjectId objectIdAt(sqlite3_stmt* row, const char* entityName) {
  // Column 0 is rowKey, paired with the entity's name.
  return ManagedObjectId{entityName, sqlite3_column_int64(row, 0)};
}

}  // namespace

template <>
std::optional<CDAssetReadOnly> readSnapshot<CDAssetReadOnly>(sqlite3_stmt* row) {
  // An asset whose version is not an integer gives no snapshot.
  if (sqlite3_column_type(row, 2) != SQLITE_INTEGER) return std::nullopt;
  return CDAssetReadOnly{
      .managedObjectId = objectIdAt(row, EntityTable<CDAsset>::name),
      .apiAssetId = textAt(row, 1),
      .apiCurrentVersion = sqlite3_column_int64(row, 2),
      .apiFilePath = textAt(row, 3),
      .apiOriginalHash = textAt(row, 5),
      .apiProjectId = textAt(row, 6),
      .apiTags = textAt(row, 7),
      .apiUserId = textAt(row, 9),
      .lastSyncDate = textAt(row, 10),
      .syncStatus = textAt(row, 11),
      .systemFileId = textAt(row, 12),
  };
}

template <>
std::optional<CDProjectReadOnly> readSnapshot<CDProjectReadOnly>(sqlite3_stmt* row) {
  // A project snapshot is made from any row; absent texts stay none.
  return CDProjectReadOnly{
      .managedObjectId = objectIdAt(row, EntityTable<CDProject>::name),
      .apiGenres = textAt(row, 2),
      .apiLastUpdateDate = textAt(row, 3),
      .apiName = textAt(row, 4),
      .apiProjectId = textAt(row, 5),
      .apiTags = textAt(row, 6),
      .apiUserId = textAt(row, 7),
      .apiUserPermissions = textAt(row, 8),
      .filePath = textAt(row, 9),
      .lastSyncDate = textAt(row, 10),
      .syncStatus = textAt(row, 11),
      .systemFileId = textAt(row, 12),
  };
}

template <>
std::optional<CDUserInfoReadOnly> readSnapshot<CDUserInfoReadOnly>(sqlite3_stmt* row) {
  auto displayName = textAt(row, 1);
  auto email = textAt(row, 2);
  auto id = textAt(row, 3);
  auto lastKnownSyncPath = textAt(row, 4);
  // All six values must be there with the right types (four texts, an integer date, a blob
  // bookmark), or the row gives no snapshot.
  if (!displayName || !email || !id || !lastKnownSyncPath || sqlite3_column_type(row, 5) != SQLITE_INTEGER ||
      sqlite3_column_type(row, 6) != SQLITE_BLOB) {
    return std::nullopt;
  }
  return CDUserInfoReadOnly{
      .managedObjectId = objectIdAt(row, EntityTable<CDUserInfo>::name),
      .id = std::move(*id),
      .displayName = std::move(*displayName),
      .email = std::move(*email),
      .lastLogin = dateFromStored(sqlite3_column_int64(row, 5)),
      .syncBookmark = blobAt(row, 6),
      .lastKnownSyncPath = std::move(*lastKnownSyncPath),
  };
}

// Arguments bind in order to ?1, ?2 and so on, as text or, for none, as NULL; visit gets the row
// pointer only for the length of its call.
void forEachRow(SQLite::Database& database, const std::string& query,
                const std::vector<std::optional<std::string>>& arguments, const std::function<void(sqlite3_stmt*)>& visit) {
  sqlite3* connection = database.getHandle();
  sqlite3_stmt* prepared = nullptr;
  if (const int result = sqlite3_prepare_v2(connection, query.c_str(), static_cast<int>(query.size()), &prepared,
                                            nullptr);
      result != SQLITE_OK) {
    // Prepare, bind and step failures are all raised as SQLite::Exception built from the
    // connection's error.
    throw SQLite::Exception(connection, result);
  }
  const std::unique_ptr<sqlite3_stmt, FinalizeStatement> statement(prepared);
  int index = 1;
  for (const auto& argument : arguments) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so the argument strings need not outlive the
    // bind.
    const int result = argument ? sqlite3_bind_text(prepared, index, argument->data(),
                                                    static_cast<int>(argument->size()), SQLITE_TRANSIENT)
                                : sqlite3_bind_null(prepared, index);
    if (result != SQLITE_OK) throw SQLite::Exception(connection, result);
    ++index;
  }
  for (;;) {
    const int result = sqlite3_step(prepared);
    // SQLITE_DONE ends the loop normally; any code other than a row throws, so a visitor never
    // sees a partial failure as a row.
    if (result == SQLITE_DONE) return;
    if (result != SQLITE_ROW) throw SQLite::Exception(connection, result);
    visit(prepared);
  }
}

}  // namespace tessary::store
