#include "sync/changes/local_project_deleted.h"

#include <utility>
#include <vector>

#include "api/projects.h"
#include "foundation/user_error.h"
#include "sync/changes/failure_record.h"
#include "sync/changes/project_folders.h"
#include "sync/changes/project_rows.h"
#include "sync/diff_error.h"
#include "sync/sync_date.h"

namespace tessary {

LocalProjectDeleted::LocalProjectDeleted(std::shared_ptr<store::CoreData> cd, store::CDProjectReadOnly cdProject,
                                         Api::Projects::Models::Project project, ResolutionPriority priority,
                                         const ChangeServices& services, Clock& clock)
    : ChangeBase(std::move(cd), priority, services),
      cdProject(std::move(cdProject)),
      project(std::move(project)),
      clock_(clock) {}

std::string LocalProjectDeleted::logDescription() const {
  return "Deleted local project: " + cdProject.filePath.value_or("<unknown>");
}

// The same text whichever of its actions failed.
std::string LocalProjectDeleted::errorDescription() const { return "Error marking project as hidden"; }

ResolutionAction LocalProjectDeleted::checkAllowed() noexcept {
  using Status = ConfirmationStatus::Status;
  if (cdProject.syncStatus == SyncStatus(SyncStatus::hidden).rawValue()) return ResolutionAction::noAction;
  switch (services().confirmations.status(project.projectId)) {
    case Status::unneeded:
      return ResolutionAction::requestConfirmation;
    case Status::needed:
    case Status::pending:
      return ResolutionAction::noAction;
    case Status::allowed:
      return ResolutionAction::resolve;
    case Status::revert:
      return ResolutionAction::revert;
    case Status::hide:
      return ResolutionAction::hide;
  }
  return ResolutionAction::noAction;
}

void LocalProjectDeleted::requestConfirmation() {
  using Option = ConfirmationStatus::Option;
  const ChangeServices& with = services();
  std::vector<Option> options;
  if (rowAllows(cdProject, kDeletePermission)) options.push_back(Option::allow);
  options.push_back(Option::revert);
  options.push_back(Option::hide);
  with.confirmations.request(project.projectId, cdProject.filePath.value_or(project.name), options);
  // The folder is gone, so there is no item status to write.
  updateProjectRow(cdProject,
                   [](store::CDProject& row) { row.syncStatus = rowStatus(SyncStatus::waitingForConfirmation); });
}

void LocalProjectDeleted::hide() {
  // Only a pass that carries changes out hides anything.
  services();
  updateProjectRow(cdProject, [](store::CDProject& row) { row.syncStatus = rowStatus(SyncStatus::hidden); });
}

void LocalProjectDeleted::revert() {
  const ChangeServices& with = services();
  if (!cdProject.filePath) throw DiffError(DiffError::localPathCouldNotBeDetermined);
  // The row's name may have come from the server: it must name a folder of its own.
  if (!isUsableProjectFolderName(*cdProject.filePath)) throw DiffError(DiffError::localPathCouldNotBeDetermined);
  const auto user = with.users.currentUser();
  if (!user) throw UserError::noActiveUser();
  const std::filesystem::path folder = user->syncDirectory() / *cdProject.filePath;

  const std::string systemFileId = makeProjectFolder(folder);

  updateProjectRow(cdProject, [&](store::CDProject& row) {
    row.lastSyncDate = formatSyncDate(clock_.now());
    row.syncStatus = rowStatus(SyncStatus::inSync);
    row.systemFileId = systemFileId;
  });
  with.statuses.writeSyncStatus(folder, SyncStatus::inSync);
}

void LocalProjectDeleted::resolve() {
  const ChangeServices& with = services();
  Api::Projects::delete_(with.api, project.projectId);
}

void LocalProjectDeleted::recordFailure(const std::exception_ptr& error) noexcept {
  // The folder is gone: only its row shows the failure.
  recordFailedStatus(services(), std::nullopt, error, [&](const std::string& rawStatus) {
    updateProjectRow(cdProject, [&](store::CDProject& row) { row.syncStatus = rawStatus; });
  });
}

}  // namespace tessary
