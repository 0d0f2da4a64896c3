#include "sync/diff_detector.h"

#include <algorithm>
#include <thread>
#include <unordered_set>
#include <utility>

#include "api/assets.h"
#include "api/project_assets.h"
#include "api/projects.h"
#include "foundation/sync_status.h"
#include "sync/all_disk_items.h"
#include "sync/changes/local_file_modified.h"
#include "sync/item_names.h"
#include "sync/store_load_error.h"

namespace tessary {

namespace {

bool isHidden(const store::CDAssetReadOnly& row) { return row.apiFilePath && isHiddenPath(*row.apiFilePath); }

// An unreadable store must not read as an empty one.
template <typename Rows>
Rows readable(std::optional<Rows> rows) {
  if (!rows) throw StoreLoadError();
  return std::move(*rows);
}

}  // namespace

DiffDetector::DiffDetector(std::shared_ptr<store::CoreData> cd, Dependencies dependencies)
    : cd_(std::move(cd)), dependencies_(dependencies) {}

void DiffDetector::detect() {
  AllDiskItems listing = AllDiskItems::enumerate(dependencies_.users);
  // An unchanged folder has about one slice per item listed; the indexes then never rehash.
  std::size_t listed = listing.scraps.size();
  for (const auto& project : listing.projects) listed += 1 + project.assets.size();
  assetMatcher_.reserve(listed - listing.projects.size());
  projectMatcher_.reserve(listing.projects.size());

  // Hidden items are skipped on every side, as the listing skips them on disk.
  for (auto& row : readable(cd_->loadScrapsIfReadable())) {
    if (isHidden(row)) continue;
    matchAsset(nullptr, CompactAssetRow(row), std::nullopt, nullptr);
  }

  apiScraps_ = Api::Assets::list(dependencies_.api).assets;
  for (const auto& asset : *apiScraps_) {
    if (isHiddenPath(asset.filepath)) continue;
    matchAsset(nullptr, std::nullopt, CompactServerAsset(asset, fileUrlPrefix_), nullptr);
  }

  // The listing's items move into their slices; nothing else reads them, so each list is released
  // once its items are matched.
  for (auto& scrap : listing.scraps) {
    matchAsset(std::make_unique<DiskItem>(std::move(scrap)), std::nullopt, std::nullopt, nullptr);
  }
  std::vector<DiskItem>().swap(listing.scraps);

  // Server ids of the projects with a row, and of those whose folder is hidden.
  std::unordered_set<std::string> projectsWithRow;
  std::unordered_set<std::string> hiddenProjects;
  for (auto& row : readable(cd_->loadProjectsIfReadable())) {
    const bool hidden = row.filePath && isHiddenPath(*row.filePath);
    if (row.apiProjectId) (hidden ? hiddenProjects : projectsWithRow).insert(*row.apiProjectId);
    if (hidden) continue;
    const std::optional<std::string> projectId = row.apiProjectId;
    const auto parent = matchProject(std::nullopt, std::move(row), std::nullopt);
    // Rows of a project without a server id cannot name it, so they are not loaded.
    if (!projectId) continue;
    for (auto& assetRow : readable(cd_->loadProjectAssetsIfReadable(*projectId))) {
      if (isHidden(assetRow)) continue;
      matchAsset(nullptr, CompactAssetRow(assetRow), std::nullopt, parent);
    }
  }

  apiProjects_ = Api::Projects::list(dependencies_.api).projects;
  for (const auto& project : *apiProjects_) {
    // A closed project takes no part in syncing, like one that was deleted.
    if (project.isClosed) continue;
    // A project whose folder is hidden, or would be, is not synced; its assets are not even fetched.
    if (hiddenProjects.count(project.projectId) ||
        (!projectsWithRow.count(project.projectId) && isHiddenPath(folderNameForProject(project.name)))) {
      continue;
    }
    const auto parent = matchProject(std::nullopt, std::nullopt, project);
    for (auto& asset : Api::ProjectAssets::list(dependencies_.api, project.projectId).assets) {
      if (isHiddenPath(asset.filepath)) continue;
      matchAsset(nullptr, std::nullopt, CompactServerAsset(asset, fileUrlPrefix_), parent);
    }
  }

  for (auto& project : listing.projects) {
    const auto parent = matchProject(std::move(project.project), std::nullopt, std::nullopt);
    for (auto& asset : project.assets) {
      matchAsset(std::make_unique<DiskItem>(std::move(asset)), std::nullopt, std::nullopt, parent);
    }
    std::vector<DiskItem>().swap(project.assets);
  }
}

void DiffDetector::hashAhead() {
  std::vector<std::pair<std::filesystem::path, std::string>> files;
  for (const auto& slice : assetMatcher_.slices()) {
    // The slices that reach the local-change test: all three records.
    if (slice->disk && slice->cd && slice->api && LocalFileModified::readsContent(*slice->disk, *slice->cd)) {
      files.emplace_back(slice->disk->url(), slice->disk->systemFileId);
    }
  }
  std::size_t threads = dependencies_.hashingThreads;
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  dependencies_.hashes.hashAhead(files, threads);
}

std::vector<std::shared_ptr<Diff>> DiffDetector::collectDiffs() {
  hashAhead();
  std::vector<std::shared_ptr<Diff>> diffs;
  for (const auto& slice : assetMatcher_.slices()) {
    if (const auto& diff = slice->diff()) diffs.push_back(diff);
  }
  for (const auto& slice : projectMatcher_.slices()) {
    if (const auto& diff = slice->diff()) diffs.push_back(diff);
  }
  std::stable_sort(diffs.begin(), diffs.end(),
                   [](const auto& a, const auto& b) { return a->priority() < b->priority(); });
  // Every slice has run its local-change test by now.
  dependencies_.hashes.completeDetection();
  return diffs;
}

void DiffDetector::reportInStep(const DiskItem& item) const {
  // A pass makes no change for an item in step, so no change would ever put right a status that a
  // kill left stale or never wrote (a change's last status waits up to a second in memory).
  if (dependencies_.changes) dependencies_.changes->statuses.writeSyncStatus(item.url(), SyncStatus::inSync);
}

bool DiffDetector::serverListsAreEmpty() const {
  return apiScraps_ && apiProjects_ && apiScraps_->empty() && apiProjects_->empty();
}

std::shared_ptr<AssetStateSlice> DiffDetector::matchAsset(std::unique_ptr<DiskItem> disk,
                                                          std::optional<CompactAssetRow> cd,
                                                          std::optional<CompactServerAsset> api,
                                                          const std::shared_ptr<ProjectStateSlice>& parent) {
  return assetMatcher_.match(
      std::make_shared<AssetStateSlice>(*this, std::move(disk), std::move(cd), std::move(api), parent));
}

std::shared_ptr<ProjectStateSlice> DiffDetector::matchProject(std::optional<DiskItem> disk,
                                                              std::optional<store::CDProjectReadOnly> cd,
                                                              std::optional<Api::Projects::Models::Project> api) {
  return projectMatcher_.match(
      std::make_shared<ProjectStateSlice>(*this, std::move(disk), std::move(cd), std::move(api)));
}

}  // namespace tessary
