#include "sync/detection/diff_detector.h"

#include <algorithm>
#include <exception>
#include <future>
#include <set>
#include <string_view>
#include <thread>
#include <utility>

#include "foundation/sync_status.h"
#include "sync/detection/all_disk_items.h"
#include "sync/detection/asset_change_tests.h"
#include "sync/detection/packed_hash.h"
#include "sync/changes/download_location.h"
#include "sync/detection/detection_store_rows.h"
#include "sync/item_names.h"
#include "sync/detection/name_collisions.h"
#include "sync/detection/server_lists_fetch.h"
#include "sync/detection/sync_directory_enumeration_error.h"

namespace tessary {

DiffDetector::DiffDetector(std::shared_ptr<store::CoreData> cd, Dependencies dependencies)
    : cd_(std::move(cd)),
      dependencies_(dependencies),
      sliceContext_{.store = cd_,
                    .hashes = dependencies_.hashes,
                    .clock = dependencies_.clock,
                    .services = dependencies_.changes,
                    .statuses = dependencies_.changes.statuses,
                    .fileUrlPrefix = fileUrlPrefix_,
                    .unreadableFolders = unreadableFolders_,
                    .unmappedServerNames = unmappedNames_,
                    .refusedServerItems = refusedItems_} {}

void DiffDetector::detect() {
  // The store's rows are read on a thread of its own (the store object is used by that thread alone
  // until it ends) while this one lists the folder: the listing's lists, freed once matched, are then
  // room this thread's later records reuse. Both end before any request: a pass that cannot read
  // either sends none. A failed listing is reported first, also when the store failed too.
  auto loaded = std::async(std::launch::async, [this] { return DetectionStoreRows::load(*cd_); });
  // The saved file hashes, which the local-change tests ask for once the records are matched, are
  // loaded meanwhile on a thread of their own (once per process; a failure is the cache's to log).
  const auto hashesLoaded = std::async(std::launch::async, [this] { dependencies_.hashes.loadSaved(); });
  std::optional<AllDiskItems> listed;
  std::optional<ListedStatusKeys> listedKeys;
  // The status keys of the listed project folders and their files are noted on a thread of its
  // own, while the records are matched up to theirs; those of the scraps, which are matched first,
  // on this one. They are kept only once the rows are in.
  std::future<void> projectKeysNoted;
  std::exception_ptr listingError;
  try {
    // The folder listed is the one whose statuses the listing tells about.
    const auto user = dependencies_.users.currentUser();
    if (!user) throw SyncDirectoryEnumerationError(SyncDirectoryEnumerationError::syncDirectoryNotSet);
    const std::filesystem::path syncDirectory = user->syncDirectory();
    listed = AllDiskItems::enumerate(*user);
    listedKeys.emplace(syncDirectory);
    for (const auto& scrap : listed->scraps) listedKeys->addListedItem(scrap);
    for (const auto& folder : listed->unreadableFolders) listedKeys->addUnlistedFolder(syncDirectory / folder);
    projectKeysNoted = std::async(std::launch::async, [&listing = *listed, &keys = *listedKeys] {
      for (const auto& project : listing.projects) {
        keys.addListedItem(project.project);
        for (const auto& asset : project.assets) keys.addListedItem(asset);
      }
    });
  } catch (...) {
    listingError = std::current_exception();
  }
  std::optional<DetectionStoreRows> rows;
  try {
    rows = loaded.get();
  } catch (...) {
    if (!listingError) throw;
  }
  if (listingError) std::rethrow_exception(listingError);
  AllDiskItems& listing = *listed;

  const auto& projectsWithRow = rows->projectsWithRow;
  const auto& hiddenProjects = rows->hiddenProjects;
  // The server's lists are fetched from here on while the records at hand are matched; each is
  // matched in its turn, as if fetched just then.
  ServerListsFetch server(dependencies_.api, [&](const Api::Projects::Models::Project& project) {
    // A closed project takes no part in syncing, like one that was deleted.
    if (project.isClosed) return false;
    // A project whose folder is hidden, or would be, is not synced; its assets are not even fetched.
    return !hiddenProjects.count(project.projectId) &&
           (projectsWithRow.count(project.projectId) || !isHiddenPath(folderNameForProject(project.name)));
  });

  noteUnreadableFolders(listing.unreadableFolders);

  // An unchanged folder has about one slice per item listed; the indexes then never rehash.
  std::size_t items = listing.scraps.size();
  for (const auto& project : listing.projects) items += 1 + project.assets.size();
  assetMatcher_.reserve(items - listing.projects.size());
  projectMatcher_.reserve(listing.projects.size());

  // The server items without a row meet the listed items without a row through it, for this
  // detection only.
  NameCollisions collisions(projectMatcher_, assetMatcher_, dependencies_.hashes);

  for (auto& row : rows->scraps) matchAsset(nullptr, std::move(row), std::nullopt, nullptr);
  std::vector<CompactAssetRow>().swap(rows->scraps);

  auto scrapList = server.scraps();
  refusedItems_->addAssets(scrapList.refused);
  apiScraps_ = std::move(scrapList.assets);
  for (const auto& asset : *apiScraps_) {
    if (isHiddenPath(asset.filepath)) continue;
    collisions.addServerAsset(matchAsset(nullptr, std::nullopt, CompactServerAsset(asset, fileUrlPrefix_), nullptr));
  }

  // The listing's items move into their slices; nothing else reads them, so each list is released
  // once its items are matched.
  for (auto& scrap : listing.scraps) {
    collisions.matchListedFile(
        std::make_shared<AssetStateSlice>(sliceContext_, std::make_unique<DiskItem>(std::move(scrap)), std::nullopt,
                                          std::nullopt, nullptr));
  }
  std::vector<DiskItem>().swap(listing.scraps);

  for (auto& project : rows->projects) {
    const auto parent = matchProject(std::nullopt, std::move(project.row), std::nullopt);
    for (auto& assetRow : project.assets) matchAsset(nullptr, std::move(assetRow), std::nullopt, parent);
    std::vector<CompactAssetRow>().swap(project.assets);
  }

  auto projectList = server.projects();
  refusedItems_->addProjects(projectList.refused);
  apiProjects_ = std::move(projectList.projects);
  for (const auto& project : *apiProjects_) {
    if (!server.takesPart(project)) continue;
    const auto parent = matchProject(std::nullopt, std::nullopt, project);
    collisions.addServerProject(parent);
    auto projectAssets = server.nextProjectAssets();
    refusedItems_->addAssets(projectAssets.refused);
    for (auto& asset : projectAssets.assets) {
      collisions.addServerAsset(matchAsset(nullptr, std::nullopt, std::move(asset), parent));
    }
  }

  projectKeysNoted.get();
  listedKeys_ = std::move(listedKeys);
  for (auto& project : listing.projects) {
    const auto parent = collisions.matchListedProject(
        std::make_shared<ProjectStateSlice>(sliceContext_, std::move(project.project), std::nullopt, std::nullopt),
        project.assets);
    for (auto& asset : project.assets) {
      collisions.matchListedFile(std::make_shared<AssetStateSlice>(
          sliceContext_, std::make_unique<DiskItem>(std::move(asset)), std::nullopt, std::nullopt, parent));
    }
    std::vector<DiskItem>().swap(project.assets);
  }
  noteUnmappedServerNames();
}

void DiffDetector::noteUnreadableFolders(const std::vector<std::string>& rootRelativePaths) {
  unreadableFolders_ = UnreadableFolders(rootRelativePaths);
  if (rootRelativePaths.empty()) return;
  const auto user = dependencies_.users.currentUser();
  if (!user) return;
  for (const auto& path : rootRelativePaths) {
    dependencies_.changes.statuses.writeSyncStatus(user->syncDirectory() / path, SyncStatus::failed);
  }
}

void DiffDetector::noteUnmappedServerNames() {
  // Only the scopes where some server name must be mapped: elsewhere no new name gives way, and a
  // first sync of a large account holds no copy of its names.
  const auto needsMapping = [](std::string_view path) { return assetNameForServerPath(path) != path; };
  // A server asset's scope: its project's id, none for a scrap. A project's server asset always has
  // its project's server record.
  const auto hasScope = [](const AssetStateSlice& slice) { return !slice.parent || slice.parent->api; };
  const auto scopeOf = [](const AssetStateSlice& slice) {
    return slice.parent ? std::optional<std::string>(slice.parent->api->projectId) : std::nullopt;
  };
  std::set<std::optional<std::string>> mappedScopes;
  for (const auto& slice : assetMatcher_.slices()) {
    if (slice->api && hasScope(*slice) && needsMapping(slice->api->filepath())) mappedScopes.insert(scopeOf(*slice));
  }
  for (const auto& slice : assetMatcher_.slices()) {
    // A server item with a row has its local name already.
    if (!slice->api || slice->cd || !hasScope(*slice)) continue;
    const auto scope = scopeOf(*slice);
    if (mappedScopes.contains(scope)) unmappedNames_->addAsset(scope, slice->api->filepath());
  }

  const auto& projects = projectMatcher_.slices();
  if (std::none_of(projects.begin(), projects.end(), [](const auto& slice) {
        return slice->api && folderNameForProject(slice->api->name) != slice->api->name;
      })) {
    return;
  }
  for (const auto& slice : projects) {
    if (slice->api && !slice->cd) unmappedNames_->addProject(slice->api->name);
  }
}

void DiffDetector::hashAhead() {
  // The listed items themselves: each path is made only when its file is looked at.
  std::vector<const DiskItem*> files;
  std::vector<AssetStateSlice*> asking;
  for (const auto& slice : assetMatcher_.slices()) {
    // The slices that reach the local-change test: all three records.
    if (slice->disk && slice->cd && slice->api && localChangeReadsContent(*slice->disk, *slice->cd)) {
      files.push_back(slice->disk.get());
      asking.push_back(slice.get());
    }
  }
  std::size_t threads = dependencies_.hashingThreads;
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  // A remembered hash is compared here, where the cache found it: the test then need not ask again.
  dependencies_.hashes.hashAhead(files, threads, [&](std::size_t index, std::string_view hex) {
    AssetStateSlice& slice = *asking[index];
    const auto rowHash = slice.cd->packedOriginalHash();
    slice.listedContentIsRows = rowHash && HashView::packed(*rowHash) == HashView::text(hex);
  });
}

std::vector<std::shared_ptr<Diff>> DiffDetector::collectDiffs() {
  hashAhead();
  std::vector<std::shared_ptr<Diff>> diffs;
  for (const auto& slice : assetMatcher_.slices()) {
    if (const auto& diff = slice->diff()) {
      diffs.push_back(diff);
      if (slice->parent && diff->priority() != ResolutionPriority::databaseConsistency) {
        slice->parent->filesHaveChanges = true;
      }
    }
  }
  for (const auto& slice : projectMatcher_.slices()) {
    if (const auto& diff = slice->diff()) diffs.push_back(diff);
    if (slice->isInStep()) reportProjectInStep(*slice->disk, slice->filesHaveChanges);
  }
  std::stable_sort(diffs.begin(), diffs.end(),
                   [](const auto& a, const auto& b) { return a->priority() < b->priority(); });
  // Every slice has run its local-change test by now.
  dependencies_.hashes.completeDetection();
  return diffs;
}

void DiffDetector::reportProjectInStep(const DiskItem& folder, bool filesHaveChanges) const {
  // A failure shown for the folder (a file that could not be downloaded into it) stays until a
  // pass finds the folder and all its files in step.
  if (filesHaveChanges) {
    dependencies_.changes.statuses.writeInSyncUnlessFailed(folder.url());
  } else {
    sliceContext_.reportInStep(folder);
  }
}

void DiffDetector::releaseRecords() {
  serverListsWereEmpty_ = serverListsAreEmpty();
  // The files' slices first: they hold their projects' slices.
  assetMatcher_ = SliceMatcher<AssetStateSlice>();
  projectMatcher_ = SliceMatcher<ProjectStateSlice>();
  apiScraps_.reset();
  apiProjects_.reset();
  listedKeys_.reset();
}

bool DiffDetector::serverListsAreEmpty() const {
  if (serverListsWereEmpty_) return *serverListsWereEmpty_;
  return apiScraps_ && apiProjects_ && apiScraps_->empty() && apiProjects_->empty() && refusedItems_->empty();
}

std::shared_ptr<AssetStateSlice> DiffDetector::matchAsset(std::unique_ptr<DiskItem> disk,
                                                          std::optional<CompactAssetRow> cd,
                                                          std::optional<CompactServerAsset> api,
                                                          const std::shared_ptr<ProjectStateSlice>& parent) {
  return assetMatcher_.match(
      std::make_shared<AssetStateSlice>(sliceContext_, std::move(disk), std::move(cd), std::move(api), parent));
}

std::shared_ptr<ProjectStateSlice> DiffDetector::matchProject(std::optional<DiskItem> disk,
                                                              std::optional<store::CDProjectReadOnly> cd,
                                                              std::optional<Api::Projects::Models::Project> api) {
  return projectMatcher_.match(
      std::make_shared<ProjectStateSlice>(sliceContext_, std::move(disk), std::move(cd), std::move(api)));
}

}  // namespace tessary
