#include "sync/changes/local_file_created.h"

#include <utility>

#include "api/asset_requests.h"
#include "api/assets.h"
#include "api/multipart_file.h"
#include "api/project_assets.h"
#include "foundation/log.h"
#include "foundation/user_error.h"
#include "sync/changes/failure_record.h"
#include "sync/changes/joined_texts.h"
#include "sync/changes/project_folder_now.h"
#include "sync/changes/sendable_local_name.h"
#include "sync/diff_error.h"
#include "sync/sync_date.h"
#include "sync/sync_status_for_error.h"

namespace tessary {

LocalFileCreated::LocalFileCreated(std::shared_ptr<store::CoreData> cd, DiskItem disk,
                                   std::shared_ptr<FutureCdProjectProvider> cdProjectFuture,
                                   ResolutionPriority priority, std::optional<store::CDAssetReadOnly> staleCdAsset,
                                   const ChangeServices& services)
    : ChangeBase(std::move(cd), priority, services),
      disk(std::move(disk)),
      cdProjectFuture(std::move(cdProjectFuture)),
      staleCdAsset(staleCdAsset ? std::make_unique<const store::CDAssetReadOnly>(std::move(*staleCdAsset)) : nullptr) {}

const std::optional<store::CDAssetReadOnly>& LocalFileCreated::newCdAsset() const {
  static const std::optional<store::CDAssetReadOnly> none;
  return resolving_ ? resolving_->newCdAsset : none;
}

const std::optional<store::CDProjectReadOnly>& LocalFileCreated::cdProject() const {
  static const std::optional<store::CDProjectReadOnly> none;
  return resolving_ ? resolving_->cdProject : none;
}

std::string LocalFileCreated::logDescription() const { return "New local file: " + disk.rootRelativePath(); }

std::string LocalFileCreated::errorDescription() const {
  return cdProjectFuture ? "Error creating project asset on server" : "Error creating asset on server";
}

ResolutionAction LocalFileCreated::checkAllowed() noexcept {
  if (!cdProjectFuture) return ResolutionAction::resolve;
  std::optional<store::CDProjectReadOnly> project;
  try {
    project = cdProjectFuture->getCdProject();
  } catch (...) {
    // The project is created later in this pass, or not at all: resolve reports which.
    return ResolutionAction::resolve;
  }
  if (!project->apiUserPermissions) return ResolutionAction::resolve;
  // A plain text search in the comma-joined list, as the server's permission names allow.
  return project->apiUserPermissions->find(kCreatePermission) != std::string::npos ? ResolutionAction::resolve
                                                                                   : ResolutionAction::notPermitted;
}

void LocalFileCreated::handleNotPermitted() {
  services().statuses.writeSyncStatus(disk.url(), SyncStatus::failedWithoutPermissions);
}

std::optional<std::string> LocalFileCreated::projectIdForUpload(
    const std::optional<store::CDProjectReadOnly>& cdProject) const {
  const bool isScrap = disk.kind == DiskItem::ItemKind::scrap;
  if (isScrap != !cdProject) throw DiffError(DiffError::scrapProjectMismatch);
  if (isScrap) return std::nullopt;
  if (!cdProject->apiProjectId) throw DiffError(DiffError::uploadAssetBeforeProject);
  return cdProject->apiProjectId;
}

void LocalFileCreated::writeUploadingRow(const std::optional<std::string>& projectId) {
  const auto configure = [&](store::CDAsset& row) {
    // A scrap's row has no project id at all, never an empty one.
    row.apiProjectId = projectId;
    row.apiFilePath = disk.relativePath();
    row.systemFileId = disk.systemFileId;
    row.syncStatus = std::string(SyncStatus(SyncStatus::uploading).rawValue());
  };
  if (staleCdAsset) {
    resolving_->newCdAsset = cd->updateAsset(*staleCdAsset, configure);
  } else {
    resolving_->newCdAsset = cd->createAsset(configure);
    resolving_->createdRow = true;
  }
}

void LocalFileCreated::resolve() {
  const ChangeServices& with = services();
  // Checked before the project's row is asked for: a file in a folder with a bad name fails with
  // its own path.
  requireSendableLocalName(disk.rootRelativePath());
  resolving_ = std::make_unique<Resolving>();
  auto& projectRow = resolving_->cdProject;
  auto& assetRow = resolving_->newCdAsset;
  auto& filePath = resolving_->filePath;
  if (cdProjectFuture) projectRow = cdProjectFuture->getCdProject();
  const std::optional<std::string> projectId = projectIdForUpload(projectRow);
  const auto user = with.users.currentUser();
  if (!user) throw UserError::noActiveUser();
  // Where the file lies now: a project change of this pass may have moved its folder.
  filePath = filePathNow(*cd, user->syncDirectory(), disk, projectRow);

  writeUploadingRow(projectId);
  with.statuses.writeSyncStatus(*filePath, SyncStatus::uploading);

  const Api::Assets::Models::CreateAssetRequest request{Api::Assets::Models::MultipartFile::fromFile(*filePath),
                                                        disk.relativePath()};
  const Api::Assets::Models::Asset asset = projectId ? Api::ProjectAssets::create(with.api, *projectId, request)
                                                     : Api::Assets::create(with.api, request);

  assetRow = updateAssetRow(*assetRow, [&](store::CDAsset& row) {
    row.apiAssetId = asset.assetId;
    row.apiCurrentVersion = asset.currentVersion;
    row.apiOriginalHash = asset.originalHash;
    row.apiTags = joinedTexts(asset.tags);
    // The modification time the listing saw, not the time of the upload: the local-change test
    // compares the file against it.
    row.lastSyncDate = formatSyncDate(disk.lastModificationDate);
    row.syncStatus = std::string(SyncStatus(SyncStatus::inSync).rawValue());
  });

  with.analytics.track(disk.kind == DiskItem::ItemKind::scrap ? "Created new scrap" : "Created new project asset",
                       {{"assetId", asset.assetId}});
  with.statuses.writeSyncStatus(*filePath, SyncStatus::inSync);
}

void LocalFileCreated::recordFailure(const std::exception_ptr& error) noexcept {
  const SyncStatus status = syncStatusForError(error);
  const Resolving* resolved = resolving_.get();
  services().statuses.writeSyncStatus(resolved && resolved->filePath ? *resolved->filePath : disk.url(), status);
  if (resolved && resolved->newCdAsset && resolved->createdRow) cd->deleteRecord(*resolved->newCdAsset);
  alertWhenOverStorageLimit(services(), status);
}

}  // namespace tessary
