#include "sync/changes/hidden_project_folder_made.h"

#include <utility>

#include "foundation/sync_status.h"
#include "sync/changes/failure_record.h"
#include "sync/changes/project_rows.h"
#include "sync/sync_date.h"

namespace tessary {

HiddenProjectFolderMade::HiddenProjectFolderMade(std::shared_ptr<store::CoreData> cd, DiskItem disk,
                                                 store::CDProjectReadOnly cdProject, ResolutionPriority priority,
                                                 const ChangeServices& services)
    : ChangeBase(std::move(cd), priority, services), disk(std::move(disk)), cdProject(std::move(cdProject)) {}

void HiddenProjectFolderMade::bringBack(store::CDAssetReadOnly row) { lacking_.push_back(std::move(row)); }

std::string HiddenProjectFolderMade::logDescription() const {
  return "Folder made again for hidden project: " + disk.basename();
}

std::string HiddenProjectFolderMade::errorDescription() const { return "Error syncing hidden project again"; }

void HiddenProjectFolderMade::resolve() {
  const ChangeServices& with = services();
  // First, while the row still says "Hidden": a pass cut short after this brings the files down
  // as downloads that never arrived, rather than asking to delete them on the server.
  for (const auto& row : lacking_) {
    updateAssetRow(row, [](store::CDAsset& asset) {
      asset.systemFileId.reset();
      asset.syncStatus = rowStatus(SyncStatus::downloading);
    });
  }
  updateProjectRow(cdProject, [&](store::CDProject& row) {
    row.lastSyncDate = formatSyncDate(with.clock.now());
    row.syncStatus = rowStatus(SyncStatus::inSync);
    row.systemFileId = disk.systemFileId;
  });
  // A file of it that cannot be brought shows its failure on the folder too.
  with.statuses.writeSyncStatus(disk.url(), SyncStatus::inSync);
}

void HiddenProjectFolderMade::recordFailure(const std::exception_ptr& error) noexcept {
  recordFailedStatus(services(), disk.url(), error, [](const std::string&) {});
}

}  // namespace tessary
