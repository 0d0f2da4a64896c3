#include "sync/changes/row_missing.h"

#include <chrono>
#include <utility>

#include "foundation/log.h"
#include "foundation/sync_status.h"
#include "sync/changes/joined_texts.h"
#include "sync/diff_error.h"
#include "sync/sync_date.h"

namespace tessary {

namespace {

// A scrap has its asset and no project, a project asset both, a project folder its project alone.
bool recordsFitKind(DiskItem::ItemKind kind, bool hasAsset, bool hasProject) {
  switch (kind) {
    case DiskItem::ItemKind::scrap:
      return hasAsset && !hasProject;
    case DiskItem::ItemKind::projectAsset:
      return hasAsset && hasProject;
    case DiskItem::ItemKind::project:
      return hasProject && !hasAsset;
  }
  return false;
}

}  // namespace

RowMissing::RowMissing(std::shared_ptr<store::CoreData> cd, DiskItem disk,
                       std::optional<Api::Assets::Models::Asset> asset,
                       std::optional<Api::Projects::Models::Project> project, ResolutionPriority priority,
                       Clock& clock, FileHashCache& hashes, SyncStatusWriter& statuses,
                       std::optional<store::CDAssetReadOnly> staleCdAsset)
    : cd(std::move(cd)),
      disk(std::move(disk)),
      asset(std::move(asset)),
      project(std::move(project)),
      staleCdAsset(std::move(staleCdAsset)),
      priority_(priority),
      clock_(clock),
      hashes_(hashes),
      statuses_(statuses) {}

bool RowMissing::fileIsTheServers() const {
  try {
    return hashes_.fileSha256Hex(disk.url(), disk.systemFileId) == asset->originalHash;
  } catch (const std::exception&) {
    // A file that cannot be read is taken for changed, as the local-change test takes it.
    return false;
  }
}

store::CDProjectReadOnly RowMissing::getCdProject() const {
  if (failure_) std::rethrow_exception(failure_);
  if (!newCdProject_) throw DiffError(DiffError::downloadAssetBeforeProject);
  return *newCdProject_;
}

void RowMissing::resolve() {
  try {
    createRow();
  } catch (...) {
    failure_ = std::current_exception();
    throw;
  }
}

void RowMissing::createRow() {
  if (!recordsFitKind(disk.kind, asset.has_value(), project.has_value())) {
    throw DiffError(DiffError::scrapProjectMismatch);
  }
  Log::sync().warning("Recreating missing database row", LogContext(disk.rootRelativePath()));
  // The row counts as synced now: a file older than this is unchanged for the next pass.
  const std::string now = formatSyncDate(clock_.now());

  if (asset) {
    // Without a last sync date and with the server's hash, the next pass compares the bytes and
    // sends a file that differs as a new version.
    const bool inStep = fileIsTheServers();
    const auto configure = [&](store::CDAsset& row) {
      row.apiAssetId = asset->assetId;
      row.apiCurrentVersion = asset->currentVersion;
      row.apiFilePath = asset->filepath;
      row.apiOriginalHash = asset->originalHash;
      row.apiProjectId = project ? std::optional(project->projectId) : std::nullopt;
      row.apiTags = joinedTexts(asset->tags);
      if (inStep) {
        row.lastSyncDate = now;
        row.syncStatus = std::string(SyncStatus(SyncStatus::inSync).rawValue());
      } else {
        row.lastSyncDate = std::nullopt;
      }
      row.systemFileId = disk.systemFileId;
    };
    if (staleCdAsset) {
      cd->updateAsset(*staleCdAsset, configure);
    } else {
      cd->createAsset(configure);
    }
    if (inStep) showSynced();
    return;
  }
  newCdProject_ = cd->createProject([&](store::CDProject& row) {
    row.apiGenres = joinedTexts(project->genres);
    row.apiLastUpdateDate =
        formatSyncDate(std::chrono::time_point_cast<Clock::WallTime::duration>(project->lastUpdateDate));
    row.apiName = project->name;
    row.apiProjectId = project->projectId;
    row.apiTags = joinedTexts(project->tags);
    row.apiUserPermissions = project->joinedUserPermissions();
    row.filePath = disk.projectName();
    row.lastSyncDate = now;
    row.syncStatus = std::string(SyncStatus(SyncStatus::inSync).rawValue());
    row.systemFileId = disk.systemFileId;
  });
  showSynced();
}

void RowMissing::showSynced() const {
  statuses_.writeSyncStatus(disk.url(), SyncStatus::inSync);
}

void RowMissing::recordFailure(const std::exception_ptr&) noexcept {}

std::string RowMissing::logDescription() const { return "Missing database record: " + disk.rootRelativePath(); }

std::string RowMissing::errorDescription() const { return "Error creating database record"; }

}  // namespace tessary
