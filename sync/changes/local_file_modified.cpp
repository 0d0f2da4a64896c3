#include "sync/changes/local_file_modified.h"

#include <utility>

#include "api/assets.h"
#include "api/multipart_file.h"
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
#include "sync/changes/sendable_local_name.h"
#include "sync/changes/stored_asset_path.h"
#include "sync/diff_error.h"
#include "sync/sync_date.h"

namespace tessary {

LocalFileModified::LocalFileModified(std::shared_ptr<store::CoreData> cd, ModificationType type, DiskItem disk,
                                     store::CDAssetReadOnly cdAsset, std::optional<store::CDProjectReadOnly> cdProject,
                                     ResolutionPriority priority, const ChangeServices& services,
                                     std::optional<Api::Assets::Models::Asset> versionOnServer)
    : ChangeBase(std::move(cd), priority, services),
      type(type),
      disk(std::move(disk)),
      cdAsset(std::move(cdAsset)),
      cdProject(std::move(cdProject)),
      versionOnServer(std::move(versionOnServer)) {}

std::string LocalFileModified::logDescription() const {
  return "Local file " + disk.rootRelativePath() + " " +
         modificationDescription(type, storedAssetPathForLog(cdAsset, cdProject));
}

std::string LocalFileModified::errorDescription() const {
  return cdProject ? "Error modifying project asset on server" : "Error modifying asset on server";
}

void LocalFileModified::updateRow(const store::CoreData::Configure<store::CDAsset>& configure) {
  // Every update addresses the same row; the snapshot it returns is not needed.
  updateAssetRow(cdAsset, configure);
}

ResolutionAction LocalFileModified::checkAllowed() noexcept {
  if (!cdProject || !cdProject->apiUserPermissions) return ResolutionAction::resolve;
  // A plain text search, as the permissions are stored joined with commas.
  return cdProject->apiUserPermissions->find("assets.edit") != std::string::npos ? ResolutionAction::resolve
                                                                                : ResolutionAction::notPermitted;
}

std::filesystem::path LocalFileModified::locateFile() {
  const auto user = services().users.currentUser();
  if (!user) throw UserError::noActiveUser();
  filePath_ = filePathNow(*cd, user->syncDirectory(), disk, cdProject);
  return *filePath_;
}

void LocalFileModified::handleNotPermitted() {
  const std::filesystem::path file = locateFile();
  if (type.filename) {
    if (!storedAssetPath(cdAsset, cdProject)) throw DiffError(DiffError::updateBeforeCreate);
    const auto user = services().users.currentUser();
    if (!user) throw UserError::noActiveUser();
    // The old name goes back into the folder the file lies in now; the stored name came from the
    // server, so it must not lead the file out of that folder.
    const std::optional<std::string> projectFolder =
        cdProject ? std::optional(projectFolderNow(*cd, user->syncDirectory(), *cdProject).name) : std::nullopt;
    const auto oldPlace = checkedAssetLocation(user->syncDirectory(), projectFolder, *cdAsset.apiFilePath);
    // An item that took the old name meanwhile stays; the move fails and the pass logs why.
    moveWithoutReplacing(file, oldPlace);
    filePath_ = oldPlace;
    services().statuses.writeSyncStatus(oldPlace, SyncStatus::inSync);
  }
  if (type.content) {
    updateRow([](store::CDAsset& row) {
      row.syncStatus = std::string(SyncStatus(SyncStatus::failedWithoutPermissions).rawValue());
    });
    services().statuses.writeSyncStatus(*filePath_, SyncStatus::failedWithoutPermissions);
  }
}

void LocalFileModified::resolve() {
  if (disk.kind == DiskItem::ItemKind::scrap) {
    if (cdProject) throw DiffError(DiffError::scrapProjectMismatch);
  } else {
    if (!cdProject) throw DiffError(DiffError::scrapProjectMismatch);
    // The folder the listing saw the file in is its project's, as detection or as a project change
    // of this pass left the row; names in either Unicode form are the same name.
    const auto now = cd->loadProject(*cdProject);
    const auto inFolder = [&](const std::optional<store::CDProjectReadOnly>& row) {
      return row && row->filePath && canonicallyEqual(*row->filePath, *disk.projectName());
    };
    if (!inFolder(cdProject) && !inFolder(now)) throw DiffError(DiffError::movedAssetBetweenProject);
  }
  const std::filesystem::path file = locateFile();
  if (!cdAsset.apiAssetId) throw DiffError(DiffError::updateBeforeCreate);
  // A rename sends the path, a new version the file's name.
  requireSendableLocalName(disk.rootRelativePath());
  const std::string& assetId = *cdAsset.apiAssetId;
  const std::optional<std::string> projectId = cdProject ? cdProject->apiProjectId : std::nullopt;
  // Read before anything is sent: a later edit leaves the file newer than this stamp, so the next
  // pass's local-change test reads the file again and sends the edit.
  const std::string listedModificationDate = formatSyncDate(disk.lastModificationDate);

  updateRow([&](store::CDAsset& row) {
    row.systemFileId = disk.systemFileId;
    row.syncStatus = std::string(SyncStatus(SyncStatus::uploading).rawValue());
  });
  services().statuses.writeSyncStatus(file, SyncStatus::uploading);

  if (type.filename) {
    const Api::Assets::Models::UpdateAssetRequest request{.filepath = disk.relativePath()};
    const auto renamed = projectId ? Api::ProjectAssets::update(services().api, assetId, *projectId, request)
                                   : Api::Assets::update(services().api, assetId, request);
    // The new name goes into the row only now that the server has it.
    updateRow([&](store::CDAsset& row) { row.apiFilePath = renamed.filepath; });
    removeStatusAtStoredPath();
  }

  if (type.content && versionOnServer) {
    // Sending the bytes again would make a second version of the same content.
    Log::sync().info("Server already holds the file's content, not sent again", LogContext(disk.rootRelativePath()));
    updateRow([&](store::CDAsset& row) {
      row.apiCurrentVersion = versionOnServer->currentVersion;
      row.apiOriginalHash = versionOnServer->originalHash;
    });
  } else if (type.content) {
    const Api::Assets::Models::CreateVersionRequest request{
        .file = Api::Assets::Models::MultipartFile::fromFile(file)};
    const auto version = projectId ? Api::ProjectAssets::createVersion(services().api, assetId, *projectId, request)
                                   : Api::Assets::createVersion(services().api, assetId, request);
    updateRow([&](store::CDAsset& row) {
      row.apiCurrentVersion = version.currentVersion;
      row.apiOriginalHash = version.originalHash;
    });
    services().analytics.track(projectId ? "Created new project asset version" : "Created new scrap version",
                              {{"assetId", version.assetId}, {"version", version.currentVersion}});
  }

  updateRow([&](store::CDAsset& row) {
    row.syncStatus = std::string(SyncStatus(SyncStatus::inSync).rawValue());
    row.lastSyncDate = listedModificationDate;
  });
  services().statuses.writeSyncStatus(file, SyncStatus::inSync);
}

void LocalFileModified::removeStatusAtStoredPath() noexcept {
  try {
    if (!cdAsset.apiFilePath) return;
    const auto user = services().users.currentUser();
    if (!user) return;
    // The old name lay in the project's folder as it is now, as the file does.
    const std::optional<std::string> projectFolder =
        cdProject ? std::optional(projectFolderNow(*cd, user->syncDirectory(), *cdProject).name) : std::nullopt;
    const auto oldPlace = checkedAssetLocation(user->syncDirectory(), projectFolder, *cdAsset.apiFilePath);
    // A new item under the old name has an entry of its own.
    if (std::filesystem::exists(std::filesystem::symlink_status(oldPlace))) return;
    services().statuses.removeSyncStatuses(oldPlace);
  } catch (...) {
    // A stored name that names no place below the folder has no entry of this file.
  }
}

void LocalFileModified::recordFailure(const std::exception_ptr& error) noexcept {
  const SyncStatus status = recordFailedStatus(services(), filePath_.value_or(disk.url()), error, [&](const std::string& rawStatus) {
    updateRow([&](store::CDAsset& row) { row.syncStatus = rawStatus; });
  });
  alertWhenOverStorageLimit(services(), status);
}

}  // namespace tessary
