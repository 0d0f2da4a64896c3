#include "sync/changes/server_project_created.h"

#include <utility>

#include "foundation/unicode_text.h"
#include "foundation/user_error.h"
#include "sync/changes/project_folders.h"
#include "sync/changes/project_rows.h"
#include "sync/diff_error.h"
#include "sync/item_names.h"
#include "sync/sync_date.h"

namespace tessary {

ServerProjectCreated::ServerProjectCreated(std::shared_ptr<store::CoreData> cd, Api::Projects::Models::Project project,
                                           ResolutionPriority priority,
                                           std::optional<store::CDProjectReadOnly> staleCdProject,
                                           const ChangeServices& services, Clock& clock,
                                           std::shared_ptr<const UnmappedServerNames> unmappedNames)
    : ChangeBase(std::move(cd), priority, services),
      project(std::move(project)),
      staleCdProject(std::move(staleCdProject)),
      clock_(clock),
      unmappedNames_(std::move(unmappedNames)) {}

store::CDProjectReadOnly ServerProjectCreated::getCdProject() const {
  if (failure_) std::rethrow_exception(failure_);
  if (!newCdProject_) throw DiffError(DiffError::downloadAssetBeforeProject);
  return *newCdProject_;
}

std::string ServerProjectCreated::logDescription() const { return "New server project: " + project.name; }

std::string ServerProjectCreated::errorDescription() const { return "Error creating project locally"; }

void ServerProjectCreated::resolve() {
  try {
    createFolder();
  } catch (...) {
    failure_ = std::current_exception();
    throw;
  }
}

std::string ServerProjectCreated::folderName(const std::filesystem::path& syncDirectory) const {
  // A mapped name gives way to the new server projects whose names are already their folder names,
  // also those whose own change fails: only a mapped name ever takes a copy name.
  const bool mapped = folderNameForProject(project.name) != project.name;
  const auto heldByUnmapped = [&](const std::string& name) {
    return mapped && unmappedNames_ && unmappedNames_->holdsProjectFolder(name);
  };
  // An interrupted creation already chose a name; it is kept while it still fits the server's name
  // and nothing took it on disk. The search would count it as taken by the row itself.
  if (staleCdProject && staleCdProject->filePath && isUsableProjectFolderName(*staleCdProject->filePath) &&
      canonicallyEqual(*staleCdProject->filePath, folderNameForProject(project.name)) &&
      !nameTakenOnDisk(syncDirectory, *staleCdProject->filePath) && !heldByUnmapped(*staleCdProject->filePath)) {
    return *staleCdProject->filePath;
  }
  return freeProjectFolderName(*cd, syncDirectory, project.name, heldByUnmapped);
}

void ServerProjectCreated::createFolder() {
  const ChangeServices& with = services();
  const auto user = with.users.currentUser();
  if (!user) throw UserError::noActiveUser();
  const std::filesystem::path syncDirectory = user->syncDirectory();
  const std::string name = folderName(syncDirectory);
  const std::filesystem::path folder = syncDirectory / name;

  const auto syncing = [&](store::CDProject& row) {
    row.apiName = project.name;
    row.filePath = name;
    takeServerProjectFields(row, project);
    row.syncStatus = rowStatus(SyncStatus::downloading);
  };
  if (staleCdProject) {
    newCdProject_ = updateProjectRow(*staleCdProject, syncing);
  } else {
    newCdProject_ = cd->createProject(syncing);
    createdRow_ = true;
  }

  const std::string systemFileId = makeProjectFolder(folder);

  newCdProject_ = updateProjectRow(*newCdProject_, [&](store::CDProject& row) {
    row.lastSyncDate = formatSyncDate(clock_.now());
    row.syncStatus = rowStatus(SyncStatus::inSync);
    row.systemFileId = systemFileId;
  });
  with.statuses.writeSyncStatus(folder, SyncStatus::inSync);
}

void ServerProjectCreated::recordFailure(const std::exception_ptr&) noexcept {
  if (newCdProject_ && createdRow_) cd->deleteRecord(*newCdProject_);
}

}  // namespace tessary
