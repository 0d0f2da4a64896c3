#include "sync/changes/server_project_deleted.h"

#include <utility>

#include "platform/trash/trash.h"
#include "sync/changes/failure_record.h"
#include "sync/changes/project_rows.h"

namespace tessary {

ServerProjectDeleted::ServerProjectDeleted(std::shared_ptr<store::CoreData> cd, DiskItem disk,
                                           store::CDProjectReadOnly cdProject, ResolutionPriority priority,
                                           const ChangeServices& services)
    : ChangeBase(std::move(cd), priority, services),
      disk(std::move(disk)),
      cdProject(std::move(cdProject)) {}

std::string ServerProjectDeleted::logDescription() const { return "Deleted server project: " + disk.rootRelativePath(); }

std::string ServerProjectDeleted::errorDescription() const { return "Error deleting local project"; }

void ServerProjectDeleted::resolve() {
  const ChangeServices& with = services();
  updateProjectRow(cdProject,
                   [](store::CDProject& row) { row.syncStatus = rowStatus(SyncStatus::downloading); });
  with.statuses.writeSyncStatus(disk.url(), SyncStatus::downloading);

  // The folder may hold files the server never had: they go where the user can restore them, and
  // when no Trash can take them they stay where they are.
  platform::trash::moveToTrash(disk.url());

  // Takes the rows of the project's assets with it.
  cd->deleteRecord(cdProject);
  // The folder's entry and those of everything that lay in it.
  with.statuses.removeSyncStatuses(disk.url());
}

void ServerProjectDeleted::recordFailure(const std::exception_ptr& error) noexcept {
  recordFailedStatus(services(), disk.url(), error, [&](const std::string& rawStatus) {
    updateProjectRow(cdProject, [&](store::CDProject& row) { row.syncStatus = rawStatus; });
  });
}

}  // namespace tessary
