#include "sync/changes/local_file_deleted.h"

#include <filesystem>
#include <utility>

#include "api/assets.h"
#include "api/download.h"
#include "api/project_assets.h"
#include "foundation/log.h"
#include "foundation/sync_status.h"
#include "foundation/user_error.h"
#include "sync/changes/download_location.h"
#include "sync/changes/project_folder_now.h"
#include "sync/changes/failure_record.h"
#include "sync/changes/stored_asset_path.h"
#include "sync/diff_error.h"
#include "sync/sync_date.h"

namespace tessary {

namespace {

constexpr const char* kDeletePermission = "assets.delete";

std::string rawText(SyncStatus status) { return std::string(status.rawValue()); }

bool isHidden(const std::optional<store::CDProjectReadOnly>& project) {
  return project && project->syncStatus == rawText(SyncStatus::hidden);
}

}  // namespace

LocalFileDeleted::LocalFileDeleted(std::shared_ptr<store::CoreData> cd, store::CDAssetReadOnly cdAsset,
                                   std::optional<store::CDProjectReadOnly> cdProject, Api::Assets::Models::Asset asset,
                                   ResolutionPriority priority, const ChangeServices& services)
    : ChangeBase(std::move(cd), priority, services),
      cdAsset(std::move(cdAsset)),
      cdProject(std::move(cdProject)),
      asset(std::move(asset)) {}

std::string LocalFileDeleted::logDescription() const {
  return "Deleted local file: " + storedAssetPathForLog(cdAsset, cdProject);
}

std::string LocalFileDeleted::errorDescription() const { return "Error deleting file on server"; }

void LocalFileDeleted::updateRow(const store::CoreData::Configure<store::CDAsset>& configure) {
  updateAssetRow(cdAsset, configure);
}

std::string LocalFileDeleted::displayName() const { return storedAssetPath(cdAsset, cdProject).value_or(asset.filepath); }

ResolutionAction LocalFileDeleted::checkAllowed() noexcept {
  using Status = ConfirmationStatus::Status;
  ConfirmationStatus& confirmations = services().confirmations;

  if (isHidden(cdProject)) return ResolutionAction::noAction;
  if (cdProject && cdProject->apiProjectId) {
    switch (confirmations.status(*cdProject->apiProjectId)) {
      case Status::revert:
        // The file comes back with its project.
        return ResolutionAction::revert;
      case Status::unneeded:
        break;
      case Status::needed:
      case Status::pending:
      case Status::allowed:
      case Status::hide:
        // The project's own deletion takes care of its files.
        return ResolutionAction::noAction;
    }
  }
  // A plain text search, as the permissions are stored joined with commas.
  if (cdProject && cdProject->apiUserPermissions &&
      cdProject->apiUserPermissions->find(kDeletePermission) == std::string::npos) {
    return ResolutionAction::notPermitted;
  }
  switch (confirmations.status(asset.assetId)) {
    case Status::unneeded:
      return ResolutionAction::requestConfirmation;
    case Status::allowed:
      return ResolutionAction::resolve;
    case Status::revert:
      return ResolutionAction::revert;
    case Status::needed:
    case Status::pending:
    case Status::hide:
      break;
  }
  return ResolutionAction::noAction;
}

void LocalFileDeleted::requestConfirmation() {
  using Option = ConfirmationStatus::Option;
  services().confirmations.request(asset.assetId, displayName(), {Option::revert, Option::allow});
  // The file is gone, so there is no item status to write.
  updateRow([](store::CDAsset& row) { row.syncStatus = rawText(SyncStatus::waitingForConfirmation); });
}

void LocalFileDeleted::handleNotPermitted() { revert(); }

void LocalFileDeleted::revert() {
  const ChangeServices& with = services();
  const auto source = asset.originalFileUrl();
  if (!source) throw DiffError(DiffError::noDownloadUrl);
  const auto path = storedAssetPath(cdAsset, cdProject);
  if (!path) throw DiffError(DiffError::deleteBeforeCreate);
  const auto user = with.users.currentUser();
  if (!user) throw UserError::noActiveUser();
  // The file comes back into its project's folder as it is now, which must be there; the stored path
  // came from the server, so it must not lead out of that folder.
  const std::optional<std::string> projectFolder =
      cdProject ? std::optional(projectFolderNow(*cd, user->syncDirectory(), *cdProject).name) : std::nullopt;
  const auto destination = checkedAssetLocation(user->syncDirectory(), projectFolder, *cdAsset.apiFilePath);

  // A file that was made at the stored path since the listing has no row: it is the user's and
  // stays, and the next pass pairs it with this row by its path.
  const std::string fileNumber =
      Api::Download::downloadFile(with.api.http(), *source, destination, Api::Download::ExistingItem::keep,
                                  downloadFinish(asset));

  updateRow([&](store::CDAsset& row) {
    row.lastSyncDate = formatSyncDate(with.clock.now());
    row.systemFileId = fileNumber;
    row.syncStatus = rawText(SyncStatus::inSync);
  });
  with.statuses.writeSyncStatus(destination, SyncStatus::inSync);
}

void LocalFileDeleted::resolve() {
  const ChangeServices& with = services();
  if (isHidden(cdProject)) throw DiffError(DiffError::deleteHiddenAsset);
  if (!cdAsset.apiAssetId) throw DiffError(DiffError::deleteBeforeCreate);

  updateRow([](store::CDAsset& row) { row.syncStatus = rawText(SyncStatus::uploading); });
  // The row's own project id says where the asset lives on the server.
  if (cdAsset.apiProjectId) {
    Api::ProjectAssets::delete_(with.api, *cdAsset.apiAssetId, *cdAsset.apiProjectId);
  } else {
    Api::Assets::delete_(with.api, *cdAsset.apiAssetId);
  }
  cd->deleteRecord(cdAsset);
}

void LocalFileDeleted::recordFailure(const std::exception_ptr& error) noexcept {
  // The file is gone: only its row shows the failure.
  recordFailedStatus(services(), std::nullopt, error, [&](const std::string& rawStatus) {
    updateRow([&](store::CDAsset& row) { row.syncStatus = rawStatus; });
  });
}

}  // namespace tessary
