#include "store/core_data.h"

#include <SQLiteCpp/Statement.h>

#include <array>
#include <stdexcept>

#include "foundation/error_description.h"
#include "foundation/log.h"
#include "store/entity_table.h"
#include "store/free_name_search.h"

namespace tessary::store {

namespace {

// The row an id names is not in the store (never saved, deleted, or of an unknown entity).
class RowMissingError : public std::runtime_error {
 public:
  RowMissingError() : std::runtime_error("The row is no longer in the store") {}
};

constexpr std::array<const char*, 3> kEntityNames{EntityTable<CDAsset>::name, EntityTable<CDProject>::name,
                                                  EntityTable<CDUserInfo>::name};

// The table of an id's entity, taken from the fixed names only.
const char* tableOf(const ManagedObjectId& id) {
  for (const char* name : kEntityNames) {
    if (id.entityName == name) return name;
  }
  throw RowMissingError();
}

bool rowExists(SQLite::Database& database, const ManagedObjectId& id) {
  if (id.isTemporary()) return false;
  SQLite::Statement query(database, std::string("SELECT 1 FROM ") + tableOf(id) + " WHERE rowKey = ?");
  query.bind(1, id.rowId);
  return query.executeStep();
}

void bindAll(SQLite::Statement& statement, const std::vector<std::optional<std::string>>& arguments) {
  int index = 1;
  for (const auto& argument : arguments) {
    argument ? statement.bind(index, *argument) : statement.bind(index);
    ++index;
  }
}

}  // namespace

CoreData::CoreData(std::string userId) : CoreData(sharedContainer().persistentContainer(), std::move(userId)) {}

CoreData::CoreData(PersistentContainer& container, std::string userId)
    : context_(container.newBackgroundContext()), userId_(std::move(userId)) {}

CoreData::~CoreData() {
  std::lock_guard lock(mutex_);
  if (!context_->hasChanges()) return;
  try {
    context_->save();
  } catch (const std::exception& error) {
    Log::coreData().warning("Unable to save context during deinit", descriptionForLog(error));
  }
}

// Create

template <typename Row, typename Snapshot>
std::optional<Snapshot> CoreData::create(const Configure<Row>& configure) {
  std::lock_guard lock(mutex_);
  Row row;
  row.objectId = {EntityTable<Row>::name, 0};
  configure(row);
  EntityTable<Row>::setOwner(row, userId_);
  try {
    context_->beginChanges();
    auto& database = context_->database();
    SQLite::Statement insert(database, EntitySql<Row>::insert());
    EntityTable<Row>::bind(insert, row);
    insert.exec();
    row.objectId.rowId = database.getLastInsertRowid();
  } catch (const std::exception& error) {
    // The row could not even be written: it is lost like an unsaved change, and its snapshot keeps
    // the temporary id.
    Log::coreData().notice("Unable to save context", descriptionForLog(error));
  }
  saveLocked();
  return Snapshot::fromManagedObject(row);
}

std::optional<CDUserInfoReadOnly> CoreData::createUserInfo(const Configure<CDUserInfo>& configure) {
  return create<CDUserInfo, CDUserInfoReadOnly>(configure);
}

CDAssetReadOnly CoreData::createAsset(const Configure<CDAsset>& configure) {
  Log::coreData().debug("Creating new asset in database");
  return *create<CDAsset, CDAssetReadOnly>(configure);
}

CDProjectReadOnly CoreData::createProject(const Configure<CDProject>& configure) {
  Log::coreData().debug("Creating new project in database");
  return *create<CDProject, CDProjectReadOnly>(configure);
}

// Loads

template <typename Row, typename Snapshot>
std::optional<std::vector<Snapshot>> CoreData::fetchRows(const std::string& where,
                                                         const std::vector<std::optional<std::string>>& arguments) {
  std::lock_guard lock(mutex_);
  std::vector<Snapshot> snapshots;
  try {
    SQLite::Statement query(context_->database(), "SELECT " + EntitySql<Row>::selectColumns() + " FROM " +
                                                      EntityTable<Row>::name + " WHERE " + where);
    bindAll(query, arguments);
    while (query.executeStep()) {
      if (auto snapshot = Snapshot::fromFetchResult(fetchResultFromRow(query, EntityTable<Row>::name))) {
        snapshots.push_back(std::move(*snapshot));
      }
    }
  } catch (const std::exception& error) {
    Log::coreData().warning("Error fetching query from database",
                            {{"error", descriptionForLog(error)}, {"type", EntityTable<Row>::name}});
    return std::nullopt;
  }
  return snapshots;
}

std::optional<CDUserInfoReadOnly> CoreData::loadUserInfo() {
  Log::coreData().debug("Loading user info from database");
  auto rows = fetchRows<CDUserInfo, CDUserInfoReadOnly>("id = ?", {userId_});
  if (!rows || rows->empty()) return std::nullopt;
  return std::move(rows->front());
}

std::optional<std::vector<CDAssetReadOnly>> CoreData::loadScrapsIfReadable() {
  Log::coreData().debug("Loading all scraps from database");
  return fetchRows<CDAsset, CDAssetReadOnly>("apiProjectId IS NULL AND apiUserId = ?", {userId_});
}

std::optional<std::vector<CDAssetReadOnly>> CoreData::loadProjectAssetsIfReadable(const std::string& projectId) {
  Log::coreData().debug("Loading all assets for project from database", projectId);
  return fetchRows<CDAsset, CDAssetReadOnly>("apiProjectId = ? AND apiUserId = ?", {projectId, userId_});
}

std::optional<std::vector<CDProjectReadOnly>> CoreData::loadProjectsIfReadable() {
  Log::coreData().debug("Loading all projects from database");
  return fetchRows<CDProject, CDProjectReadOnly>("apiUserId = ?", {userId_});
}

std::vector<CDAssetReadOnly> CoreData::loadScraps() {
  return loadScrapsIfReadable().value_or(std::vector<CDAssetReadOnly>{});
}

std::vector<CDAssetReadOnly> CoreData::loadProjectAssets(const std::string& projectId) {
  return loadProjectAssetsIfReadable(projectId).value_or(std::vector<CDAssetReadOnly>{});
}

std::vector<CDProjectReadOnly> CoreData::loadProjects() {
  return loadProjectsIfReadable().value_or(std::vector<CDProjectReadOnly>{});
}

// Update

template <typename Row>
std::optional<Row> CoreData::existingObject(const ManagedObjectId& id) {
  if (id.isTemporary() || id.entityName != EntityTable<Row>::name) return std::nullopt;
  SQLite::Statement query(context_->database(), "SELECT " + EntitySql<Row>::selectColumns() + " FROM " +
                                                    EntityTable<Row>::name + " WHERE rowKey = ?");
  query.bind(1, id.rowId);
  if (!query.executeStep()) return std::nullopt;
  return EntityTable<Row>::read(query);
}

template <typename Row, typename Snapshot>
Snapshot CoreData::update(const Snapshot& snapshot, const Configure<Row>& configure) {
  std::lock_guard lock(mutex_);
  enum class Failure { rowMissing, typeMismatch, couldNotConvertToReadOnly };
  std::optional<Failure> failure;
  std::optional<Snapshot> result;
  const bool hadChanges = context_->hasChanges();
  try {
    // The read, the change and the write happen under the write lock, so a save of another store
    // object in between cannot be overwritten with older values.
    try {
      context_->beginChanges();
    } catch (const StoreUnavailableError&) {
      throw;
    } catch (const std::exception& error) {
      Log::coreData().notice("Unable to save context", descriptionForLog(error));
      return snapshot;
    }
    auto row = existingObject<Row>(snapshot.managedObjectId);
    if (!row) {
      failure = rowExists(context_->database(), snapshot.managedObjectId) ? Failure::typeMismatch : Failure::rowMissing;
    } else {
      configure(*row);
      EntityTable<Row>::setOwner(*row, userId_);
      SQLite::Statement write(context_->database(), EntitySql<Row>::updateByKey());
      EntityTable<Row>::bind(write, *row);
      write.bind(static_cast<int>(EntityTable<Row>::attributes.size()) + 1, row->objectId.rowId);
      write.exec();
      saveLocked();
      result = Snapshot::fromManagedObject(*row);
      if (!result) failure = Failure::couldNotConvertToReadOnly;
    }
  } catch (const std::exception&) {
    failure = Failure::rowMissing;
  }

  if (failure && failure != Failure::couldNotConvertToReadOnly && !hadChanges) context_->discardChanges();
  if (failure) {
    switch (*failure) {
      case Failure::couldNotConvertToReadOnly:
        Log::coreData().warning("Failed to convert managed object to read only equivalent");
        break;
      case Failure::typeMismatch:
        Log::coreData().warning("ManagedObjectId to update is not of the correct type",
                                {{"correct type", EntityTable<Row>::name}});
        break;
      case Failure::rowMissing:
        Log::coreData().warning("Database row to update is missing from data context");
        break;
    }
  }
  return result ? *result : snapshot;
}

CDUserInfoReadOnly CoreData::updateUserInfo(const CDUserInfoReadOnly& snapshot, const Configure<CDUserInfo>& configure) {
  return update<CDUserInfo>(snapshot, configure);
}

CDAssetReadOnly CoreData::updateAsset(const CDAssetReadOnly& snapshot, const Configure<CDAsset>& configure) {
  return update<CDAsset>(snapshot, configure);
}

CDProjectReadOnly CoreData::updateProject(const CDProjectReadOnly& snapshot, const Configure<CDProject>& configure) {
  return update<CDProject>(snapshot, configure);
}

// Delete and erase

void CoreData::deleteObject(const ManagedObjectId& id) {
  Log::coreData().debug("Deleting record from database");
  std::lock_guard lock(mutex_);
  const bool hadChanges = context_->hasChanges();
  bool deletedAny = false;
  try {
    try {
      context_->beginChanges();
    } catch (const StoreUnavailableError&) {
      throw;
    } catch (const std::exception& error) {
      Log::coreData().notice("Unable to save context", descriptionForLog(error));
      return;
    }
    auto& database = context_->database();
    if (!rowExists(database, id)) throw RowMissingError();

    std::optional<std::string> projectId;
    if (id.entityName == EntityTable<CDProject>::name) {
      SQLite::Statement query(database, "SELECT apiProjectId FROM CDProject WHERE rowKey = ?");
      query.bind(1, id.rowId);
      if (query.executeStep() && query.getColumn(0).isText()) projectId = query.getColumn(0).getString();
    }

    SQLite::Statement deleteRow(database, std::string("DELETE FROM ") + tableOf(id) + " WHERE rowKey = ?");
    deleteRow.bind(1, id.rowId);
    deleteRow.exec();
    deletedAny = true;

    // A project row without a server id takes no asset rows with it.
    if (projectId) {
      SQLite::Statement deleteAssets(database, "DELETE FROM CDAsset WHERE apiProjectId = ? AND apiUserId = ?");
      deleteAssets.bind(1, *projectId);
      deleteAssets.bind(2, userId_);
      deleteAssets.exec();
    }
  } catch (const std::exception& error) {
    Log::coreData().warning("Item to delete is missing from data context", descriptionForLog(error));
    // A project deletion already made stays pending; a transaction that holds nothing is let go.
    if (!deletedAny && !hadChanges) context_->discardChanges();
    return;
  }
  saveLocked();
}

void CoreData::eraseUserRecords() {
  std::lock_guard lock(mutex_);
  Log::coreData().notice("Erasing all asset and project records in core data for user", userId_);
  try {
    context_->beginChanges();
    auto& database = context_->database();
    for (const char* table : {EntityTable<CDAsset>::name, EntityTable<CDProject>::name}) {
      SQLite::Statement erase(database, std::string("DELETE FROM ") + table + " WHERE apiUserId = ?");
      erase.bind(1, userId_);
      erase.exec();
    }
  } catch (const std::exception& error) {
    Log::coreData().warning("Unable to erase core data", descriptionForLog(error));
    return;
  }
  saveLocked();
}

void CoreData::eraseAll() { eraseAll(sharedContainer().persistentContainer()); }

void CoreData::eraseAll(PersistentContainer& container) {
  const auto context = container.newBackgroundContext();
  Log::coreData().notice("Erasing all asset and project records in core data");
  try {
    // Each table on its own: a failure leaves the tables already erased erased. The key counters
    // stay, so no old snapshot ever names a new row.
    for (const char* table : kEntityNames) context->database().exec(std::string("DELETE FROM ") + table);
  } catch (const std::exception& error) {
    Log::coreData().warning("Unable to erase core data", descriptionForLog(error));
  }
}

// Free names

std::string CoreData::availableAssetName(const std::string& wanted, const std::optional<std::string>& projectId,
                                         const std::optional<std::string>& excludedAssetId, const NameTaken& alsoTaken) {
  std::lock_guard lock(mutex_);
  // A row without server id is a file waiting for its upload: its name counts even when an asset
  // is left out.
  std::string sql =
      "SELECT apiFilePath FROM CDAsset WHERE tessary_folded(apiFilePath) LIKE ? ESCAPE '\\' "
      "AND apiProjectId IS ? AND apiUserId = ?";
  if (excludedAssetId) sql += " AND apiAssetId IS NOT ?";
  FreeNameSearch search(
      [&](const std::string& foldedPrefix) {
        SQLite::Statement query(context_->database(), sql);
        std::vector<std::optional<std::string>> arguments{escapedForLike(foldedPrefix) + "%", projectId, userId_};
        if (excludedAssetId) arguments.push_back(excludedAssetId);
        bindAll(query, arguments);
        std::vector<std::string> names;
        while (query.executeStep()) {
          if (query.getColumn(0).isText()) names.push_back(query.getColumn(0).getString());
        }
        return names;
      },
      alsoTaken);
  try {
    return search.firstFreeName(wanted);
  } catch (const std::exception& error) {
    Log::coreData().notice("Error fetching assets from database to compute available names", descriptionForLog(error));
    return wanted;
  }
}

std::string CoreData::availableProjectName(const std::string& wanted, const NameTaken& alsoTaken) {
  std::lock_guard lock(mutex_);
  FreeNameSearch search(
      [&](const std::string& foldedPrefix) {
        SQLite::Statement query(context_->database(),
                                "SELECT filePath FROM CDProject WHERE tessary_folded(filePath) LIKE ? ESCAPE '\\' "
                                "AND apiUserId = ?");
        bindAll(query, {escapedForLike(foldedPrefix) + "%", userId_});
        std::vector<std::string> names;
        while (query.executeStep()) {
          if (query.getColumn(0).isText()) names.push_back(query.getColumn(0).getString());
        }
        return names;
      },
      alsoTaken);
  try {
    return search.firstFreeName(wanted);
  } catch (const std::exception& error) {
    Log::coreData().notice("Error fetching projects from database to compute available names",
                           descriptionForLog(error));
    return wanted;
  }
}

// Save

void CoreData::save() {
  std::lock_guard lock(mutex_);
  saveLocked();
}

void CoreData::saveLocked() {
  try {
    context_->save();
  } catch (const std::exception& error) {
    Log::coreData().notice("Unable to save context", descriptionForLog(error));
  }
}

}  // namespace tessary::store
