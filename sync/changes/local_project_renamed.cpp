#include "sync/changes/local_project_renamed.h"

#include <utility>

#include "api/projects.h"
#include "sync/changes/failure_record.h"
#include "sync/changes/project_rows.h"
#include "sync/changes/sendable_local_name.h"
#include "sync/diff_error.h"

namespace tessary {

LocalProjectRenamed::LocalProjectRenamed(std::shared_ptr<store::CoreData> cd, DiskItem disk,
                                         store::CDProjectReadOnly cdProject, ResolutionPriority priority,
                                         const ChangeServices* services)
    : cd(std::move(cd)),
      disk(std::move(disk)),
      cdProject(std::move(cdProject)),
      priority_(priority),
      services_(services) {}

std::string LocalProjectRenamed::logDescription() const {
  return "Renamed local project from: " + cdProject.filePath.value_or("<unknown>") + " to: " + disk.basename();
}

std::string LocalProjectRenamed::errorDescription() const { return "Error renaming project on server"; }

const ChangeServices& LocalProjectRenamed::services() const {
  if (!services_) throw DiffError(DiffError::actionNotImplemented);
  return *services_;
}

ResolutionAction LocalProjectRenamed::checkAllowed() noexcept {
  return rowAllows(cdProject, kRenamePermission) ? ResolutionAction::resolve : ResolutionAction::notPermitted;
}

void LocalProjectRenamed::handleNotPermitted() {
  const ChangeServices& with = services();
  // The server keeps its name and the row its server name: the two go on differing quietly.
  updateProjectRow(*cd, cdProject, [&](store::CDProject& row) {
    row.syncStatus = rowStatus(SyncStatus::inSync);
    row.filePath = disk.basename();
  });
  with.statuses.writeSyncStatus(disk.url(), SyncStatus::inSync);
}

void LocalProjectRenamed::resolve() {
  const ChangeServices& with = services();
  if (!cdProject.apiProjectId) throw DiffError(DiffError::updateBeforeCreate);
  requireSendableLocalName(disk.rootRelativePath());

  updateProjectRow(*cd, cdProject,
                   [](store::CDProject& row) { row.syncStatus = rowStatus(SyncStatus::uploading); });
  with.statuses.writeSyncStatus(disk.url(), SyncStatus::uploading);

  // The folder's name as it is: no mapping in this direction.
  const auto renamed = Api::Projects::update(with.api, *cdProject.apiProjectId,
                                             Api::Projects::Models::UpdateProjectRequest{disk.basename()});

  // Both names only now that the server has the new one; the server may spell it otherwise.
  updateProjectRow(*cd, cdProject, [&](store::CDProject& row) {
    row.filePath = disk.basename();
    row.apiName = renamed.name;
    row.syncStatus = rowStatus(SyncStatus::inSync);
  });
  with.statuses.writeSyncStatus(disk.url(), SyncStatus::inSync);
}

void LocalProjectRenamed::recordFailure(const std::exception_ptr& error) noexcept {
  if (!services_) return;
  recordFailedStatus(*services_, disk.url(), error, [&](const std::string& rawStatus) {
    updateProjectRow(*cd, cdProject, [&](store::CDProject& row) { row.syncStatus = rawStatus; });
  });
}

}  // namespace tessary
