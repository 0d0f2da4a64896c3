#include "sync/changes/server_file_created.h"

#include <utility>

#include "api/asset_requests.h"
#include "api/assets.h"
#include "api/download.h"
#include "api/project_assets.h"
#include "foundation/log.h"
#include "foundation/sync_status.h"
#include "foundation/user_error.h"
#include "sync/changes/download_location.h"
#include "sync/changes/joined_texts.h"
#include "sync/changes/project_folder_now.h"
#include "sync/diff_error.h"
#include "sync/sync_status_for_error.h"
#include "sync/sync_date.h"

namespace tessary {

ServerFileCreated::ServerFileCreated(std::shared_ptr<store::CoreData> cd, Api::Assets::Models::Asset asset,
                                     std::shared_ptr<FutureCdProjectProvider> cdProjectFuture,
                                     ResolutionPriority priority, std::optional<store::CDAssetReadOnly> staleCdAsset,
                                     const ChangeServices& services,
                                     std::shared_ptr<const UnmappedServerNames> unmappedNames)
    : ChangeBase(std::move(cd), priority, services),
      asset(std::move(asset)),
      cdProjectFuture(std::move(cdProjectFuture)),
      staleCdAsset(staleCdAsset ? std::make_unique<const store::CDAssetReadOnly>(std::move(*staleCdAsset)) : nullptr),
      unmappedNames_(std::move(unmappedNames)) {}

const std::optional<store::CDAssetReadOnly>& ServerFileCreated::newCdAsset() const {
  static const std::optional<store::CDAssetReadOnly> none;
  return resolving_ ? resolving_->newCdAsset : none;
}

const std::optional<store::CDProjectReadOnly>& ServerFileCreated::cdProject() const {
  static const std::optional<store::CDProjectReadOnly> none;
  return resolving_ ? resolving_->cdProject : none;
}

std::string ServerFileCreated::logDescription() const {
  return (cdProjectFuture ? "New server project asset: " : "New server scrap: ") + asset.filepath;
}

std::string ServerFileCreated::errorDescription() const {
  return cdProjectFuture ? "Error creating project asset locally" : "Error creating scrap locally";
}

void ServerFileCreated::writeSyncingRow(const std::string& name, const std::optional<std::string>& projectId) {
  const auto configure = [&](store::CDAsset& row) {
    row.apiFilePath = name;
    row.syncStatus = std::string(SyncStatus(SyncStatus::downloading).rawValue());
    row.apiAssetId = asset.assetId;
    // A scrap's row has no project id at all, never an empty one.
    row.apiProjectId = projectId;
    row.apiCurrentVersion = asset.currentVersion;
    row.apiOriginalHash = asset.originalHash;
    row.apiTags = joinedTexts(asset.tags);
  };
  if (staleCdAsset) {
    resolving_->newCdAsset = cd->updateAsset(*staleCdAsset, configure);
  } else {
    resolving_->newCdAsset = cd->createAsset(configure);
    resolving_->createdRow = true;
  }
}

void ServerFileCreated::resolve() {
  const ChangeServices& with = services();
  resolving_ = std::make_unique<Resolving>();
  auto& projectRow = resolving_->cdProject;
  auto& assetRow = resolving_->newCdAsset;
  if (cdProjectFuture) projectRow = cdProjectFuture->getCdProject();
  if (projectRow && !projectRow->apiProjectId) throw DiffError(DiffError::downloadAssetBeforeProject);
  const std::optional<std::string> projectId = projectRow ? projectRow->apiProjectId : std::nullopt;
  const auto user = with.users.currentUser();
  if (!user) throw UserError::noActiveUser();

  // The folder the file goes to is needed before the name search, which also counts the names
  // taken on disk there; a server path that would leave it is refused before anything is written.
  std::optional<std::string> projectFolder;
  if (projectRow) {
    auto now = projectFolderNow(*cd, user->syncDirectory(), *projectRow);
    projectRow = std::move(now.row);
    projectFolder = std::move(now.name);
    resolving_->projectFolder = user->syncDirectory() / *projectFolder;
  }
  const std::string wanted = assetNameForServerPath(asset.filepath);
  checkAssetName(projectFolder, wanted);
  const std::filesystem::path folder =
      projectFolder ? user->syncDirectory() / *projectFolder : user->syncDirectory();

  // A stale row of this asset does not hold its name against it.
  const std::optional<std::string> excluded = staleCdAsset ? staleCdAsset->apiAssetId : std::nullopt;
  // A mapped path gives way to the new server paths that are already its local name, also those
  // whose own change comes later or fails: only a mapped name ever takes a copy name.
  const bool mapped = wanted != asset.filepath;
  const auto unmappedTaken = [&](const std::string& candidate) {
    return mapped && unmappedNames_ && unmappedNames_->holdsAssetName(projectId, candidate);
  };
  // Held until this change ends, past the row that makes the name its own: a download beside this
  // one never picks it meanwhile.
  const AssetNameClaims::Claim claim = with.assetNameClaims->claim(
      projectId,
      [&](const auto& claimed) {
        return cd->availableAssetName(wanted, projectId, excluded, [&](const std::string& candidate) {
          return claimed(candidate) || unmappedTaken(candidate);
        });
      },
      takenOnDisk(folder));
  const std::string& name = claim.name();
  const std::filesystem::path destination = checkedAssetLocation(user->syncDirectory(), projectFolder, name);
  // A local file that has no row never gives way to a download.
  requireFreeOnDisk(destination);
  resolving_->destination = destination;

  // The server is told the copy name before any row or file exists: a file that came down under a
  // name the server never took would lose its row to the failure and be uploaded as a new asset.
  if (name != asset.filepath) {
    goingOnTheWire();
    // The server keeps the name the file gets here; its answer is not needed.
    const Api::Assets::Models::UpdateAssetRequest request{.filepath = name};
    if (projectId) {
      Api::ProjectAssets::update(with.api, asset.assetId, *projectId, request);
    } else {
      Api::Assets::update(with.api, asset.assetId, request);
    }
  }

  writeSyncingRow(name, projectId);

  const auto source = asset.originalFileUrl();
  if (!source) throw DiffError(DiffError::noDownloadUrl);
  // A file made at the destination while this one was on its way has no row: it stays, and the
  // next pass finds the asset as new again.
  const std::string fileNumber =
      Api::Download::downloadFile(with.api.http(), *source, destination, Api::Download::ExistingItem::keep,
                                  downloadFinish(asset));

  assetRow = updateAssetRow(*assetRow, [&](store::CDAsset& row) {
    // Taken after the file was written, so the next pass's local-change test need not read it.
    row.lastSyncDate = formatSyncDate(with.clock.now());
    row.systemFileId = fileNumber;
    row.syncStatus = std::string(SyncStatus(SyncStatus::inSync).rawValue());
  });

  const nlohmann::json projectIdValue = assetRow->apiProjectId ? nlohmann::json(*assetRow->apiProjectId)
                                                                  : nlohmann::json(nullptr);
  with.analytics.track(projectRow ? "Downloaded project asset" : "Downloaded scrap",
                       {{"projectId", projectIdValue},
                        {"assetId", assetRow->apiAssetId.value_or("")},
                        {"version", assetRow->apiCurrentVersion}});
  with.statuses.writeSyncStatus(destination, SyncStatus::inSync);
}

void ServerFileCreated::recordFailure(const std::exception_ptr& error) noexcept {
  if (!resolving_) return;
  const Resolving& resolved = *resolving_;
  if (resolved.newCdAsset && resolved.createdRow) cd->deleteRecord(*resolved.newCdAsset);
  // Without a badge the missing file would pass unnoticed, and its folder would say "Synced". A
  // later download gives the file its status; a pass that finds the folder and its files in step
  // gives the folder "Synced" again.
  const SyncStatus status = syncStatusForError(error);
  if (resolved.destination) services().statuses.writeSyncStatus(*resolved.destination, status);
  if (resolved.projectFolder) services().statuses.writeSyncStatus(*resolved.projectFolder, status);
}

}  // namespace tessary
