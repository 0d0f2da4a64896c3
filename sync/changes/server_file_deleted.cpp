#include "sync/changes/server_file_deleted.h"

#include <utility>

#include "foundation/log.h"
#include "foundation/sync_status.h"
#include "platform/trash/trash.h"
#include "sync/changes/failure_record.h"

namespace tessary {

ServerFileDeleted::ServerFileDeleted(std::shared_ptr<store::CoreData> cd, DiskItem disk,
                                     store::CDAssetReadOnly cdAsset, ResolutionPriority priority,
                                     const ChangeServices& services)
    : ChangeBase(std::move(cd), priority, services),
      disk(std::move(disk)),
      cdAsset(std::move(cdAsset)) {}

std::string ServerFileDeleted::logDescription() const { return "Deleted server file: " + disk.rootRelativePath(); }

std::string ServerFileDeleted::errorDescription() const { return "Error deleting local file"; }

void ServerFileDeleted::updateRow(const store::CoreData::Configure<store::CDAsset>& configure) {
  // Every update addresses the same row; the snapshot it returns is not needed.
  updateAssetRow(cdAsset, configure);
}

void ServerFileDeleted::resolve() {
  const ChangeServices& with = services();
  updateRow([](store::CDAsset& row) { row.syncStatus = std::string(SyncStatus(SyncStatus::downloading).rawValue()); });
  with.statuses.writeSyncStatus(disk.url(), SyncStatus::downloading);
  // The Trash, not a removal for good: the server's deletion may not be what the user wanted, and
  // this may be the last copy of the file. Where there is no Trash the file stays.
  platform::trash::moveToTrash(disk.url());
  cd->deleteRecord(cdAsset);
  // The "Syncing" written above would otherwise stay for a path where nothing lies.
  with.statuses.removeSyncStatuses(disk.url());
}

void ServerFileDeleted::recordFailure(const std::exception_ptr& error) noexcept {
  recordFailedStatus(services(), disk.url(), error, [&](const std::string& rawStatus) {
    updateRow([&](store::CDAsset& row) { row.syncStatus = rawStatus; });
  });
}

}  // namespace tessary
