#include "sync/changes/local_project_created.h"

#include <utility>

#include "api/projects.h"
#include "sync/changes/project_rows.h"
#include "sync/changes/sendable_local_name.h"
#include "sync/diff_error.h"
#include "sync/sync_date.h"
#include "sync/sync_status_for_error.h"

namespace tessary {

LocalProjectCreated::LocalProjectCreated(std::shared_ptr<store::CoreData> cd, DiskItem disk,
                                         ResolutionPriority priority,
                                         std::optional<store::CDProjectReadOnly> staleCdProject,
                                         const ChangeServices& services, Clock& clock)
    : ChangeBase(std::move(cd), priority, services),
      disk(std::move(disk)),
      staleCdProject(std::move(staleCdProject)),
      clock_(clock) {}

store::CDProjectReadOnly LocalProjectCreated::getCdProject() const {
  if (failure_) std::rethrow_exception(failure_);
  if (!newCdProject_) throw DiffError(DiffError::uploadAssetBeforeProject);
  return *newCdProject_;
}

std::string LocalProjectCreated::logDescription() const { return "New local project: " + disk.rootRelativePath(); }

std::string LocalProjectCreated::errorDescription() const { return "Error creating project on server"; }

void LocalProjectCreated::resolve() {
  try {
    createProject();
  } catch (...) {
    failure_ = std::current_exception();
    throw;
  }
}

void LocalProjectCreated::createProject() {
  const ChangeServices& with = services();
  if (!disk.projectName()) throw DiffError(DiffError::noProjectName);
  // Before the row: the failure then also stands for every file of the folder.
  requireSendableLocalName(disk.rootRelativePath());
  const std::string name = *disk.projectName();

  const auto uploading = [&](store::CDProject& row) {
    row.apiName = name;
    row.filePath = name;
    row.systemFileId = disk.systemFileId;
    row.syncStatus = rowStatus(SyncStatus::uploading);
  };
  if (staleCdProject) {
    newCdProject_ = updateProjectRow(*staleCdProject, uploading);
  } else {
    newCdProject_ = cd->createProject(uploading);
    createdRow_ = true;
  }
  with.statuses.writeSyncStatus(disk.url(), SyncStatus::uploading);

  const Api::Projects::Models::Project project =
      Api::Projects::create(with.api, Api::Projects::Models::CreateProjectRequest{name});

  // The row keeps the folder's name as its server name, even where the server spells it otherwise.
  newCdProject_ = updateProjectRow(*newCdProject_, [&](store::CDProject& row) {
    takeServerProjectFields(row, project);
    row.lastSyncDate = formatSyncDate(clock_.now());
    row.syncStatus = rowStatus(SyncStatus::inSync);
  });
  with.statuses.writeSyncStatus(disk.url(), SyncStatus::inSync);
}

void LocalProjectCreated::recordFailure(const std::exception_ptr& error) noexcept {
  services().statuses.writeSyncStatus(disk.url(), syncStatusForError(error));
  if (newCdProject_ && createdRow_) cd->deleteRecord(*newCdProject_);
}

}  // namespace tessary
