#include "sync/changes/server_file_modified.h"

#include <utility>

#include "api/asset_requests.h"
#include "api/assets.h"
#include "api/download.h"
#include "api/project_assets.h"
#include "foundation/log.h"
#include "foundation/move_without_replacing.h"
#include "foundation/sync_status.h"
#include "foundation/unicode_text.h"
#include "foundation/user_error.h"
#include "sync/changes/download_location.h"
#include "sync/changes/failure_record.h"
#include "sync/changes/modification_description.h"
#include "sync/changes/project_folder_now.h"
#include "sync/changes/stored_asset_path.h"
#include "sync/diff_error.h"
#include "sync/sync_date.h"

namespace tessary {

ServerFileModified::ServerFileModified(std::shared_ptr<store::CoreData> cd, ModificationType type, DiskItem disk,
                                       store::CDAssetReadOnly cdAsset,
                                       std::optional<store::CDProjectReadOnly> cdProject,
                                       Api::Assets::Models::Asset asset,
                                       std::optional<Api::Projects::Models::Project> project,
                                       ResolutionPriority priority, const ChangeServices& services)
    : ChangeBase(std::move(cd), priority, services),
      type(type),
      disk(std::move(disk)),
      cdProject(std::move(cdProject)),
      project(std::move(project)),
      cdAsset_(std::move(cdAsset)),
      asset_(std::move(asset)) {}

std::string ServerFileModified::logDescription() const {
  return "Server file " + asset_.rootRelativePath(project ? &*project : nullptr) + " " +
         modificationDescription(type, storedAssetPathForLog(cdAsset_, cdProject));
}

std::string ServerFileModified::errorDescription() const {
  return project ? "Error modifying project asset on server" : "Error modifying asset on server";
}

void ServerFileModified::updateRow(const store::CoreData::Configure<store::CDAsset>& configure) {
  cdAsset_ = updateAssetRow(cdAsset_, configure);
}

void ServerFileModified::moveToServerPath(const ChangeServices& with, const std::filesystem::path& syncDirectory) {
  const bool isScrap = disk.kind == DiskItem::ItemKind::scrap;
  // The file stays in the project folder it lies in, whatever the server calls the project.
  if (!isScrap && !cdProject) throw DiffError(DiffError::localPathCouldNotBeDetermined);
  const std::optional<std::string> projectFolder =
      isScrap ? std::nullopt : std::optional(projectFolderNow(*cd, syncDirectory, *cdProject).name);
  const std::string wanted = assetNameForServerPath(asset_.filepath);
  // A server path that would leave the folder is refused before the server or the disk is touched.
  checkAssetName(projectFolder, wanted);
  const std::filesystem::path folder = projectFolder ? syncDirectory / *projectFolder : syncDirectory;
  const std::optional<std::string> projectId = project ? std::optional(project->projectId) : std::nullopt;
  const std::filesystem::path source = *destinationUrl_;

  // The file itself does not hold the name it may keep. The name is held until the row carries it,
  // so a download beside this one never picks it meanwhile.
  const AssetNameClaims::Claim claim = with.assetNameClaims->claim(
      projectId, [&](const auto& claimed) { return cd->availableAssetName(wanted, projectId, asset_.assetId, claimed); },
      takenOnDisk(folder, source));
  const std::string& name = claim.name();
  const std::filesystem::path destination = checkedAssetLocation(syncDirectory, projectFolder, name);

  // The server is told the copy name before the file moves: should the update fail, the file, its
  // row and the server all still agree on the old name, and the next pass does the rename again.
  if (name != asset_.filepath) {
    goingOnTheWire();
    const Api::Assets::Models::UpdateAssetRequest request{.filepath = name};
    asset_ = projectId ? Api::ProjectAssets::update(with.api, asset_.assetId, *projectId, request)
                       : Api::Assets::update(with.api, asset_.assetId, request);
  }

  if (destination != source) {
    std::filesystem::create_directories(destination.parent_path());
    // An item that took the name meanwhile stays; the move fails and the next pass tries again.
    moveWithoutReplacing(source, destination);
    // The "Syncing" written at the old place goes with the file; the new place gets its own status.
    with.statuses.removeSyncStatuses(source);
  }
  destinationUrl_ = destination;
  // Only now that the file lies there: a failed move leaves the old name, so the next pass finds
  // the rename again.
  updateRow([&](store::CDAsset& row) { row.apiFilePath = name; });
}

void ServerFileModified::download(const ChangeServices& with) {
  const auto source = asset_.originalFileUrl();
  if (!source) throw DiffError(DiffError::noDownloadUrl);
  // Only the file detection found unchanged is replaced: an edit saved during the transfer stays,
  // and the next pass sends it as a new version. A move keeps the file's number, size and time.
  const Api::Download::ListedFile listed{
      .systemFileId = disk.systemFileId, .size = disk.size, .lastModificationDate = disk.lastModificationDate};
  const std::string fileNumber =
      Api::Download::downloadFile(with.api.http(), *source, *destinationUrl_, listed, downloadFinish(asset_));

  updateRow([&](store::CDAsset& row) {
    row.apiAssetId = asset_.assetId;
    row.apiCurrentVersion = asset_.currentVersion;
    row.apiOriginalHash = asset_.originalHash;
    // Taken after the file was written, so the next pass's local-change test need not read it.
    row.lastSyncDate = formatSyncDate(with.clock.now());
    row.systemFileId = fileNumber;
    row.syncStatus = std::string(SyncStatus(SyncStatus::inSync).rawValue());
  });

  const nlohmann::json projectId =
      cdAsset_.apiProjectId ? nlohmann::json(*cdAsset_.apiProjectId) : nlohmann::json(nullptr);
  with.analytics.track(cdAsset_.apiProjectId ? "Downloaded project asset version" : "Downloaded scrap version",
                       {{"projectId", projectId},
                        {"assetId", cdAsset_.apiAssetId.value_or("")},
                        {"version", cdAsset_.apiCurrentVersion}});
}

void ServerFileModified::resolve() {
  const ChangeServices& with = services();
  if ((disk.kind == DiskItem::ItemKind::scrap) == project.has_value()) {
    throw DiffError(DiffError::scrapProjectMismatch);
  }
  const auto user = with.users.currentUser();
  if (!user) throw UserError::noActiveUser();
  // Where the file lies now: a project change of this pass may have moved its folder.
  destinationUrl_ = filePathNow(*cd, user->syncDirectory(), disk, cdProject);

  updateRow([](store::CDAsset& row) { row.syncStatus = std::string(SyncStatus(SyncStatus::downloading).rawValue()); });
  with.statuses.writeSyncStatus(*destinationUrl_, SyncStatus::downloading);

  if (type.filename) moveToServerPath(with, user->syncDirectory());
  // A move alone leaves the row "Syncing", its last sync date and its file number as they were.
  if (type.content) download(with);
  with.statuses.writeSyncStatus(*destinationUrl_, SyncStatus::inSync);
}

void ServerFileModified::recordFailure(const std::exception_ptr& error) noexcept {
  // Where the file lies: its old place unless the move succeeded.
  recordFailedStatus(services(), destinationUrl_.value_or(disk.url()), error, [&](const std::string& rawStatus) {
    updateRow([&](store::CDAsset& row) { row.syncStatus = rawStatus; });
  });
}

}  // namespace tessary
