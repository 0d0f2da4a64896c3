#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "api/asset.h"
#include "api/project.h"
#include "api/request_core.h"
#include "foundation/clock.h"
#include "store/core_data.h"
#include "sync/detection/all_disk_items.h"
#include "sync/detection/asset_state_slice.h"
#include "sync/change_detector.h"
#include "sync/change_services.h"
#include "sync/file_hash_cache.h"
#include "sync/detection/project_state_slice.h"
#include "sync/detection/slice_context.h"
#include "sync/detection/slice_matcher.h"
#include "sync/sync_status_writer.h"
#include "sync/sync_user.h"
#include "sync/unmapped_server_names.h"
#include "sync/detection/unreadable_folders.h"

namespace tessary {

// Finds every difference between the sync folder, the local store and the server for one pass. It
// reads the three sources into slices (one per item) and turns each slice into at most one change.
class DiffDetector final : public ChangeDetector {
 public:
  // Each must outlive the detector.
  struct Dependencies {
    // Whose sync folder is listed.
    const CurrentUserProvider& users;
    // The server's lists.
    const Api::RequestCore& api;
    // Content hashes for the local-change test, kept across passes and restarts.
    FileHashCache& hashes;
    // The time that store repairs stamp.
    Clock& clock;
    // What the changes run with; its status writer also takes the statuses detection gives.
    const ChangeServices& changes;
    // How many threads hash the files whose content must be compared; 0 for one per core.
    std::size_t hashingThreads = 0;
  };

  DiffDetector(std::shared_ptr<store::CoreData> cd, Dependencies dependencies);

  // Lists the sync folder (on a thread of its own) while it loads the store's rows; once both
  // succeeded, fetches the server's lists on threads of their own (ServerListsFetch) while it
  // matches the records, always in this order: store scraps, server scraps, listed scraps, project
  // rows with their asset rows, server projects with their assets, listed projects with their
  // items; then notes the new server names that need no mapping (the slices' unmappedServerNames).
  // A folder the listing could not read gets the status "SyncFailed", and nothing in it a change.
  // Projects the server reports as closed take no part, nor do their assets. Throws the first
  // failure: SyncDirectoryEnumerationError from the listing, StoreLoadError when rows cannot
  // be read (no request is sent after either), then the API client's errors from the lists in the
  // order they are matched.
  void detect() override;

  // One change per slice that needs one: the asset slices' changes, then the project slices', each
  // in the order the slices were made, stably sorted by priority (projects, assets, store repairs).
  // The files whose content must be compared are hashed first, on several threads, and each
  // remembered hash is compared with the row's where the cache finds it; the decisions then take
  // the other hashes from the cache, one slice after another.
  // Completes the detection for the hash cache, which then keeps only the hashes this one used.
  std::vector<std::shared_ptr<Diff>> collectDiffs() override;

  // The server lists both were fetched and both are empty, without an item left out either.
  bool serverListsAreEmpty() const override;

  // The slices (and with them their changes' hold), the server lists and the listed items go;
  // apiScraps() and apiProjects() are none afterwards, the matchers empty.
  void releaseRecords() override;

  // Complete once detect() returned.
  const ListedStatusKeys* listedItems() const override { return listedKeys_ ? &*listedKeys_ : nullptr; }

  const std::shared_ptr<store::CoreData>& cd() const { return cd_; }
  // The server's scraps; none until fetched.
  const std::optional<std::vector<Api::Assets::Models::Asset>>& apiScraps() const { return apiScraps_; }
  // Every project the server listed, closed ones included; none until fetched.
  const std::optional<std::vector<Api::Projects::Models::Project>>& apiProjects() const { return apiProjects_; }
  const SliceMatcher<AssetStateSlice>& assetMatcher() const { return assetMatcher_; }
  const SliceMatcher<ProjectStateSlice>& projectMatcher() const { return projectMatcher_; }

  // What the slices of this detection decide with.
  const SliceContext& sliceContext() const { return sliceContext_; }

  // For a project folder in step: gives it the status "Synced" as the context's reportInStep does;
  // while files of it have changes in this pass, a failure status of the folder stays.
  void reportProjectInStep(const DiskItem& folder, bool filesHaveChanges) const;

 private:
  // Keeps the folders the listing could not read and gives each the status "SyncFailed".
  void noteUnreadableFolders(const std::vector<std::string>& rootRelativePaths);
  // Fills unmappedNames_ from the matched slices.
  void noteUnmappedServerNames();
  // Puts into the hash cache the hash of every file whose slice's local-change test will ask for it.
  void hashAhead();
  std::shared_ptr<AssetStateSlice> matchAsset(std::unique_ptr<DiskItem> disk, std::optional<CompactAssetRow> cd,
                                              std::optional<CompactServerAsset> api,
                                              const std::shared_ptr<ProjectStateSlice>& parent);
  std::shared_ptr<ProjectStateSlice> matchProject(std::optional<DiskItem> disk,
                                                  std::optional<store::CDProjectReadOnly> cd,
                                                  std::optional<Api::Projects::Models::Project> api);

  const std::shared_ptr<store::CoreData> cd_;
  const Dependencies dependencies_;
  SharedUrlPrefix fileUrlPrefix_;
  std::optional<ListedStatusKeys> listedKeys_;
  std::optional<std::vector<Api::Assets::Models::Asset>> apiScraps_;
  std::optional<std::vector<Api::Projects::Models::Project>> apiProjects_;
  UnreadableFolders unreadableFolders_;
  // What serverListsAreEmpty() answered when the records were released; none before.
  std::optional<bool> serverListsWereEmpty_;
  // The new server names that need no mapping; the changes that place new server items keep it.
  const std::shared_ptr<UnmappedServerNames> unmappedNames_ = std::make_shared<UnmappedServerNames>();
  // The server items the lists left out for their names: their rows keep still.
  const std::shared_ptr<RefusedServerItems> refusedItems_ = std::make_shared<RefusedServerItems>();
  // Before the matchers: their slices refer to it.
  const SliceContext sliceContext_;
  SliceMatcher<AssetStateSlice> assetMatcher_;
  SliceMatcher<ProjectStateSlice> projectMatcher_;
};

}  // namespace tessary
