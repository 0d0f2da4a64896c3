#include "sync/changes/local_project_renamed.h"

#include <utility>

#include "api/api_error.h"
#include "api/projects.h"
#include "foundation/error_description.h"
#include "foundation/log.h"
#include "sync/changes/failure_record.h"
#include "sync/changes/project_folders.h"
#include "sync/changes/project_rows.h"
#include "sync/changes/sendable_local_name.h"
#include "sync/diff_error.h"

namespace tessary {

LocalProjectRenamed::LocalProjectRenamed(std::shared_ptr<store::CoreData> cd, DiskItem disk,
                                         store::CDProjectReadOnly cdProject, ResolutionPriority priority,
                                         const ChangeServices& services)
    : ChangeBase(std::move(cd), priority, services),
      disk(std::move(disk)),
      cdProject(std::move(cdProject)) {}

bool LocalProjectRenamed::serverRenameOwed(const store::CDProjectReadOnly& row) {
  return row.apiProjectId && row.syncStatus == rowStatus(SyncStatus::uploading);
}

std::string LocalProjectRenamed::logDescription() const {
  if (cdProject.filePath == disk.basename()) return "Renaming project on server again to: " + disk.basename();
  return "Renamed local project from: " + cdProject.filePath.value_or("<unknown>") + " to: " + disk.basename();
}

std::string LocalProjectRenamed::errorDescription() const { return "Error renaming project on server"; }

ResolutionAction LocalProjectRenamed::checkAllowed() noexcept {
  return rowAllows(cdProject, kRenamePermission) ? ResolutionAction::resolve : ResolutionAction::notPermitted;
}

void LocalProjectRenamed::handleNotPermitted() { keepNameLocally(services()); }

void LocalProjectRenamed::moveStatusesToNewName(const ChangeServices& with) {
  // The row's old name may have come from the server: only a name of a folder of its own is used.
  if (!cdProject.filePath || !isUsableProjectFolderName(*cdProject.filePath)) return;
  with.statuses.moveSyncStatuses(disk.url().parent_path() / *cdProject.filePath, disk.url());
}

void LocalProjectRenamed::keepNameLocally(const ChangeServices& with) {
  moveStatusesToNewName(with);
  // The server keeps its name and the row its server name: the two go on differing quietly.
  updateProjectRow(cdProject, [&](store::CDProject& row) {
    row.syncStatus = rowStatus(SyncStatus::inSync);
    row.filePath = disk.basename();
  });
  with.statuses.writeSyncStatus(disk.url(), SyncStatus::inSync);
}

void LocalProjectRenamed::resolve() {
  const ChangeServices& with = services();
  if (!cdProject.apiProjectId) throw DiffError(DiffError::updateBeforeCreate);
  requireSendableLocalName(disk.rootRelativePath());

  // The folder's name first: the project's files are found under it from now on, whatever the
  // server answers.
  updateProjectRow(cdProject, [&](store::CDProject& row) {
    row.filePath = disk.basename();
    row.syncStatus = rowStatus(SyncStatus::uploading);
  });
  rowRenamed_ = true;
  moveStatusesToNewName(with);
  with.statuses.writeSyncStatus(disk.url(), SyncStatus::uploading);

  Api::Projects::Models::Project renamed;
  try {
    // The folder's name as it is: no mapping in this direction.
    renamed = Api::Projects::update(with.api, *cdProject.apiProjectId,
                                    Api::Projects::Models::UpdateProjectRequest{disk.basename()});
  } catch (const Api::ApiError& error) {
    if (error.errorCase() != Api::ApiError::Case::requestFailed || error.statusCode() != 403) throw;
    // Refused for lack of permission: asking again would not help.
    Log::sync().notice("Project rename refused by the server, the folder keeps its name locally",
                       LogContext(disk.basename() + " (" + descriptionForLog(error) + ")"));
    keepNameLocally(with);
    return;
  }

  // The server may spell the name otherwise.
  updateProjectRow(cdProject, [&](store::CDProject& row) {
    row.apiName = renamed.name;
    row.syncStatus = rowStatus(SyncStatus::inSync);
  });
  with.statuses.writeSyncStatus(disk.url(), SyncStatus::inSync);
}

void LocalProjectRenamed::recordFailure(const std::exception_ptr& error) noexcept {
  recordFailedStatus(services(), disk.url(), error, [&](const std::string& rawStatus) {
    // A row that holds the new name stays "Uploading": the rename is still owed to the server.
    if (rowRenamed_) return;
    updateProjectRow(cdProject, [&](store::CDProject& row) { row.syncStatus = rawStatus; });
  });
}

}  // namespace tessary
