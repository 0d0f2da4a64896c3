#include "store/core_data.h"

#include <SQLiteCpp/Statement.h>

#include <stdexcept>

#include "foundation/error_description.h"
#include "foundation/log.h"
#include "store/entity_table.h"
#include "store/free_name_search.h"
#include "store/row_columns.h"

namespace tessary::store {

namespace {

// The row an id names is not in the store (never saved, deleted, another user's, or of an unknown
// entity).
class RowMissingError : public std::runtime_error {
 public:
  RowMissingError() : std::runtime_error("The row is no longer in the store") {}
};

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
    context_->noteFailure(error);
    Log::coreData().warning("Unable to save context during deinit", descriptionForLog(error));
  }
}

// Create

template <typename Row, typename Snapshot>
std::optional<Snapshot> CoreData::create(const Configure<Row>& configure) {
  Row row;
  std::optional<Snapshot> snapshot;
  saves_.write({.stage =
                    [&] {
                      row.objectId = ManagedObjectId::temporary(EntityTable<Row>::name);
                      configure(row);
                      EntityTable<Row>::setOwner(row, userId_);
                      context_->pending().insert(row);
                      return true;
                    },
                .finish =
                    [&] {
                      // After a failed save the row stays pending and its snapshot keeps the temporary id.
                      row.objectId = context_->resolved(row.objectId);
                      snapshot = Snapshot::fromManagedObject(row);
                    }},
               mutex_, [this] { saveLocked(); });
  return snapshot;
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

// Loads: what the store holds, without this object's pending changes.

template <typename Row, typename Snapshot>
std::optional<std::vector<Snapshot>> CoreData::fetchRows(const RowFilter<Row>& filter) {
  std::lock_guard lock(mutex_);
  std::vector<Snapshot> snapshots;
  try {
    const auto query = EntitySql<Row>::selectWhere(filter.sql());
    forEachRow(context_->database(), query, filter.arguments(), [&](sqlite3_stmt* row) {
      if (auto snapshot = readSnapshot<Snapshot>(row)) snapshots.push_back(std::move(*snapshot));
    });
  } catch (const std::exception& error) {
    context_->noteFailure(error);
    Log::coreData().warning("Error fetching query from database",
                            {{"error", descriptionForLog(error)}, {"type", EntityTable<Row>::name}});
    return std::nullopt;
  }
  return snapshots;
}

std::optional<CDUserInfoReadOnly> CoreData::loadUserInfo() {
  Log::coreData().debug("Loading user info from database");
  auto rows = fetchRows<CDUserInfo, CDUserInfoReadOnly>(RowFilter<CDUserInfo>().equals(columns::userInfo::id, userId_));
  if (!rows || rows->empty()) return std::nullopt;
  return std::move(rows->front());
}

std::vector<CDUserInfoReadOnly> CoreData::loadOtherUsersInfo() {
  Log::coreData().debug("Loading other users' info from database");
  auto rows =
      fetchRows<CDUserInfo, CDUserInfoReadOnly>(RowFilter<CDUserInfo>().differsFrom(columns::userInfo::id, userId_));
  return rows ? std::move(*rows) : std::vector<CDUserInfoReadOnly>();
}

std::optional<std::vector<CDAssetReadOnly>> CoreData::loadScrapsIfReadable() {
  Log::coreData().debug("Loading all scraps from database");
  return fetchRows<CDAsset, CDAssetReadOnly>(
      RowFilter<CDAsset>().equals(columns::asset::userId, userId_).equals(columns::asset::projectId, std::nullopt));
}

std::optional<std::vector<CDAssetReadOnly>> CoreData::loadProjectAssetsIfReadable(const std::string& projectId) {
  Log::coreData().debug("Loading all assets for project from database", projectId);
  return fetchRows<CDAsset, CDAssetReadOnly>(
      RowFilter<CDAsset>().equals(columns::asset::userId, userId_).equals(columns::asset::projectId, projectId));
}

std::optional<std::vector<CDProjectReadOnly>> CoreData::loadProjectsIfReadable() {
  Log::coreData().debug("Loading all projects from database");
  return fetchRows<CDProject, CDProjectReadOnly>(RowFilter<CDProject>().equals(columns::project::userId, userId_));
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

// Rows as this object sees them

std::optional<CDProjectReadOnly> CoreData::loadProject(const CDProjectReadOnly& snapshot) {
  std::lock_guard lock(mutex_);
  try {
    if (const auto row = existingObject<CDProject>(snapshot.managedObjectId)) {
      return CDProjectReadOnly::fromManagedObject(*row);
    }
  } catch (const std::exception& error) {
    context_->noteFailure(error);
    Log::coreData().warning("Error fetching query from database",
                            {{"error", descriptionForLog(error)}, {"type", EntityTable<CDProject>::name}});
  }
  return std::nullopt;
}

template <typename Row>
std::optional<Row> CoreData::existingObject(const ManagedObjectId& givenId) {
  const auto id = context_->resolved(givenId);
  if (id.entityName != EntityTable<Row>::name) return std::nullopt;
  if (const auto* pending = context_->pending().row(id)) return std::get<Row>(*pending);
  if (id.isTemporary() || context_->pending().isDeleted(id)) return std::nullopt;
  // Matched with the user too: a snapshot never reaches another user's row.
  static const std::string sql =
      EntitySql<Row>::selectWhere("rowKey = ? AND " + std::string(EntityTable<Row>::ownerColumn) + " = ?");
  const auto query = context_->statements().statement(sql);
  query->bind(1, id.rowId);
  query->bind(2, userId_);
  if (!query->executeStep()) return std::nullopt;
  return EntityTable<Row>::read(*query);
}

bool CoreData::existsInItsEntity(const ManagedObjectId& id) {
  if (id.entityName == EntityTable<CDAsset>::name) return existingObject<CDAsset>(id).has_value();
  if (id.entityName == EntityTable<CDProject>::name) return existingObject<CDProject>(id).has_value();
  if (id.entityName == EntityTable<CDUserInfo>::name) return existingObject<CDUserInfo>(id).has_value();
  return false;
}

template <typename Row>
std::vector<Row> CoreData::existingObjects(const RowFilter<Row>& filter) {
  std::vector<Row> rows;
  const auto& pending = context_->pending();
  const auto query = context_->statements().statement(EntitySql<Row>::selectWhere(filter.sql()));
  bindAll(*query, filter.arguments());
  while (query->executeStep()) {
    auto row = EntityTable<Row>::read(*query);
    if (!pending.touches(row.objectId)) rows.push_back(std::move(row));
  }
  pending.forEachRow([&](const AnyRow& any) {
    if (const auto* row = std::get_if<Row>(&any); row && filter.matches(*row)) rows.push_back(*row);
  });
  return rows;
}

// Update

template <typename Row, typename Snapshot>
Snapshot CoreData::update(const Snapshot& snapshot, const Configure<Row>& configure) {
  std::optional<Row> row;
  std::optional<Snapshot> result;
  saves_.write({.stage =
                    [&] {
                      std::optional<Row> before;
                      try {
                        before = existingObject<Row>(snapshot.managedObjectId);
                        if (!before && existsInItsEntity(snapshot.managedObjectId)) {
                          Log::coreData().warning("ManagedObjectId to update is not of the correct type",
                                                  {{"correct type", EntityTable<Row>::name}});
                          return false;
                        }
                      } catch (const std::exception& error) {
                        context_->noteFailure(error);
                        before.reset();
                      }
                      if (!before) {
                        Log::coreData().warning("Database row to update is missing from data context");
                        return false;
                      }
                      row = *before;
                      configure(*row);
                      EntityTable<Row>::setOwner(*row, userId_);
                      row->objectId = before->objectId;
                      context_->pending().update(*before, *row);
                      return true;
                    },
                .finish =
                    [&] {
                      if (!row) return;
                      // A new row saved just now answers with its key from here on.
                      row->objectId = context_->resolved(row->objectId);
                      result = Snapshot::fromManagedObject(*row);
                      if (!result) Log::coreData().warning("Failed to convert managed object to read only equivalent");
                    }},
               mutex_, [this] { saveLocked(); });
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

void CoreData::deleteObject(const ManagedObjectId& givenId) {
  Log::coreData().debug("Deleting record from database");
  std::lock_guard lock(mutex_);
  try {
    const auto id = context_->resolved(givenId);
    std::optional<std::string> projectId;
    if (id.entityName == EntityTable<CDProject>::name) {
      const auto project = existingObject<CDProject>(id);
      if (!project) throw RowMissingError();
      projectId = project->apiProjectId;
    } else if (!existsInItsEntity(id)) {
      throw RowMissingError();
    }
    context_->pending().remove(id, userId_);

    // A project row without a server id takes no asset rows with it.
    if (projectId) {
      const auto assets = existingObjects(
          RowFilter<CDAsset>().equals(columns::asset::userId, userId_).equals(columns::asset::projectId, projectId));
      for (const auto& asset : assets) context_->pending().remove(asset.objectId, userId_);
    }
  } catch (const std::exception& error) {
    context_->noteFailure(error);
    // A project deletion already made stays pending.
    Log::coreData().warning("Item to delete is missing from data context", descriptionForLog(error));
    return;
  }
  saveLocked();
}

void CoreData::eraseUserRecords() {
  std::lock_guard lock(mutex_);
  Log::coreData().notice("Erasing all asset and project records in core data for user", userId_);
  try {
    const auto assets = existingObjects(RowFilter<CDAsset>().equals(columns::asset::userId, userId_));
    for (const auto& asset : assets) context_->pending().remove(asset.objectId, userId_);
    const auto projects = existingObjects(RowFilter<CDProject>().equals(columns::project::userId, userId_));
    for (const auto& project : projects) context_->pending().remove(project.objectId, userId_);
  } catch (const std::exception& error) {
    context_->noteFailure(error);
    // Deletions already made stay pending.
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
    for (const char* table : {EntityTable<CDAsset>::name, EntityTable<CDProject>::name, EntityTable<CDUserInfo>::name}) {
      context->database().exec(std::string("DELETE FROM ") + table);
    }
  } catch (const std::exception& error) {
    context->noteFailure(error);
    Log::coreData().warning("Unable to erase core data", descriptionForLog(error));
  }
}

// Free names

template <typename Row>
std::vector<std::string> CoreData::takenNames(const std::string& foldedPrefix, RowFilter<Row> scope) {
  const auto rows = existingObjects(scope.startsWith(columns::foldedName<Row>, foldedPrefix));
  std::vector<std::string> names;
  for (const auto& row : rows) {
    if (const auto& name = EntityTable<Row>::nameOf(row)) names.push_back(*name);
  }
  return names;
}

std::string CoreData::availableAssetName(const std::string& wanted, const std::optional<std::string>& projectId,
                                         const std::optional<std::string>& excludedAssetId, const NameTaken& alsoTaken) {
  // A row without server id is a file waiting for its upload: its name counts even when an asset
  // is left out.
  auto scope =
      RowFilter<CDAsset>().equals(columns::asset::userId, userId_).equals(columns::asset::projectId, projectId);
  if (excludedAssetId) scope.differsFrom(columns::asset::assetId, excludedAssetId);
  FreeNameSearch search(
      [&](const std::string& foldedPrefix) {
        std::lock_guard lock(mutex_);
        return takenNames(foldedPrefix, scope);
      },
      alsoTaken);
  try {
    return search.firstFreeName(wanted);
  } catch (const std::exception& error) {
    noteFailure(error);
    Log::coreData().notice("Error fetching assets from database to compute available names", descriptionForLog(error));
    return wanted;
  }
}

std::string CoreData::availableProjectName(const std::string& wanted, const NameTaken& alsoTaken) {
  const auto scope = RowFilter<CDProject>().equals(columns::project::userId, userId_);
  FreeNameSearch search(
      [&](const std::string& foldedPrefix) {
        std::lock_guard lock(mutex_);
        return takenNames(foldedPrefix, scope);
      },
      alsoTaken);
  try {
    return search.firstFreeName(wanted);
  } catch (const std::exception& error) {
    noteFailure(error);
    Log::coreData().notice("Error fetching projects from database to compute available names",
                           descriptionForLog(error));
    return wanted;
  }
}

void CoreData::noteFailure(const std::exception& error) {
  std::lock_guard lock(mutex_);
  context_->noteFailure(error);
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
    context_->noteFailure(error);
    Log::coreData().notice("Unable to save context", descriptionForLog(error));
  }
}

}  // namespace tessary::store
