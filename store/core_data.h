#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "store/cd_read_only.h"
#include "store/managed_object_context.h"
#include "store/persistent_container.h"
#include "store/row_filter.h"
#include "store/save_group.h"

namespace tessary::store {

// One signed-in user's view of the local store, made for one task (a sync pass, the restore of the
// user, a sign-in). It hands out snapshots, never live rows; callers change a row only through a
// configure function that runs on the row inside the store. Every query is limited to the user's
// rows, and every create and update stamps the user's id on the row. Operations never throw: they
// log their failures on the core-data channel and return what they have. Calls on one object run
// one at a time; objects on other threads run in parallel over their own connections.
class CoreData {
 public:
  template <typename Row>
  using Configure = std::function<void(Row&)>;
  // Says whether a name is taken outside the store (for example by a file on disk).
  using NameTaken = std::function<bool(const std::string&)>;

  // A store object over the process's shared container.
  explicit CoreData(std::string userId);
  CoreData(PersistentContainer& container, std::string userId);
  // Saves changes still pending.
  ~CoreData();

  CoreData(const CoreData&) = delete;
  CoreData& operator=(const CoreData&) = delete;

  const std::string& userId() const { return userId_; }

  // Create: a new row, configured, owned by the user, saved; its snapshot. After a failed save the
  // snapshot carries a temporary id. A user-info row lacking one of its six values gives none.
  std::optional<CDUserInfoReadOnly> createUserInfo(const Configure<CDUserInfo>& configure);
  CDAssetReadOnly createAsset(const Configure<CDAsset>& configure);
  CDProjectReadOnly createProject(const Configure<CDProject>& configure);

  // Loads, each a fresh fetch; a failed fetch gives an empty list (or none).
  std::optional<CDUserInfoReadOnly> loadUserInfo();
  // The user-info rows of every other user.
  std::vector<CDUserInfoReadOnly> loadOtherUsersInfo();
  std::vector<CDAssetReadOnly> loadScraps();
  std::vector<CDAssetReadOnly> loadProjectAssets(const std::string& projectId);
  std::vector<CDProjectReadOnly> loadProjects();
  // The project row of the snapshot as it is now (a change made since included); none when it is
  // gone or cannot be read.
  std::optional<CDProjectReadOnly> loadProject(const CDProjectReadOnly& snapshot);

  // The same loads, telling a failed fetch (none) apart from no rows (an empty list); the failure is
  // logged the same way.
  std::optional<std::vector<CDAssetReadOnly>> loadScrapsIfReadable();
  std::optional<std::vector<CDAssetReadOnly>> loadProjectAssetsIfReadable(const std::string& projectId);
  std::optional<std::vector<CDProjectReadOnly>> loadProjectsIfReadable();

  // Update: the row of the snapshot, configured, owned by the user, saved; its new snapshot, or the
  // given snapshot when the row is gone, is of another entity or gives no snapshot.
  CDUserInfoReadOnly updateUserInfo(const CDUserInfoReadOnly& snapshot, const Configure<CDUserInfo>& configure);
  CDAssetReadOnly updateAsset(const CDAssetReadOnly& snapshot, const Configure<CDAsset>& configure);
  CDProjectReadOnly updateProject(const CDProjectReadOnly& snapshot, const Configure<CDProject>& configure);

  // Deletes the snapshot's row. A project row with a server id takes the user's asset rows of that
  // project with it.
  template <CDReadOnly Snapshot>
  void deleteRecord(const Snapshot& snapshot) {
    deleteObject(snapshot.managedObjectId);
  }

  // Deletes the user's asset and project rows; the user-info row stays.
  void eraseUserRecords();

  // The first of the wanted name and its copy names (Photo copy.jpg, Photo copy 2.jpg, ...) that no
  // row of its scope holds: the user's asset rows of the project (scraps when `projectId` is none),
  // but for the asset `excludedAssetId`, so an asset keeps its own name. Names are compared exactly,
  // with canonically equivalent Unicode forms equal. `alsoTaken` adds names taken elsewhere; it is
  // asked without the object's lock held, so that a look at the disk keeps no other caller waiting.
  std::string availableAssetName(const std::string& wanted, const std::optional<std::string>& projectId,
                                 const std::optional<std::string>& excludedAssetId, const NameTaken& alsoTaken = {});
  // The same for a project folder name among the user's project rows.
  std::string availableProjectName(const std::string& wanted, const NameTaken& alsoTaken = {});

  // Commits pending changes; a failure is logged and the changes stay pending.
  void save();

  // Deletes every row of every user, user info included, over a context of its own.
  static void eraseAll();
  static void eraseAll(PersistentContainer& container);

 private:
  template <typename Row, typename Snapshot>
  std::optional<Snapshot> create(const Configure<Row>& configure);
  template <typename Row, typename Snapshot>
  std::optional<std::vector<Snapshot>> fetchRows(const RowFilter<Row>& filter);
  template <typename Row, typename Snapshot>
  Snapshot update(const Snapshot& snapshot, const Configure<Row>& configure);
  // The user's row with the id as this object sees it (its pending changes included), or none.
  // Throws when the store cannot be read.
  template <typename Row>
  std::optional<Row> existingObject(const ManagedObjectId& id);
  bool existsInItsEntity(const ManagedObjectId& id);
  // The rows the filter selects, as this object sees them: rows with pending changes are taken from
  // those instead, and kept when they match the filter.
  template <typename Row>
  std::vector<Row> existingObjects(const RowFilter<Row>& filter);
  // The names of the rows of `scope` whose folded name starts with `foldedPrefix`.
  template <typename Row>
  std::vector<std::string> takenNames(const std::string& foldedPrefix, RowFilter<Row> scope);
  void deleteObject(const ManagedObjectId& id);
  void saveLocked();
  // context_->noteFailure under the lock.
  void noteFailure(const std::exception& error);

  std::mutex mutex_;
  // Creates and updates that threads ask for at once share a save.
  SaveGroup saves_;
  std::unique_ptr<ManagedObjectContext> context_;
  std::string userId_;
};

}  // namespace tessary::store
