#include "sync/changes/server_project_renamed.h"

#include <optional>
#include <utility>

#include "foundation/move_without_replacing.h"
#include "foundation/unicode_text.h"
#include "foundation/user_error.h"
#include "sync/changes/failure_record.h"
#include "sync/changes/local_project_renamed.h"
#include "sync/changes/project_folders.h"
#include "sync/changes/project_rows.h"
#include "sync/item_names.h"

namespace tessary {

namespace {

// Two absent names count as equal; an absent and a present one do not.
bool sameName(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  if (!a || !b) return !a && !b;
  return canonicallyEqual(*a, *b);
}

}  // namespace

ServerProjectRenamed::ServerProjectRenamed(std::shared_ptr<store::CoreData> cd, DiskItem disk,
                                           store::CDProjectReadOnly cdProject, Api::Projects::Models::Project project,
                                           ResolutionPriority priority, const ChangeServices& services)
    : ChangeBase(std::move(cd), priority, services),
      disk(std::move(disk)),
      cdProject(std::move(cdProject)),
      project(std::move(project)) {}

std::string ServerProjectRenamed::logDescription() const {
  return "Renamed server project: " + cdProject.apiName.value_or("<unknown>") + " to: " + project.name;
}

std::string ServerProjectRenamed::errorDescription() const { return "Error renaming local project"; }

void ServerProjectRenamed::resolve() {
  const ChangeServices& with = services();
  // Decided on the row as loaded: a folder named by the previous server name follows the new one,
  // and so does a folder whose name the server has not taken yet: the server's newer name wins, so
  // both sides end with one name.
  const bool folderFollowsServerName = sameName(cdProject.apiName, cdProject.filePath) || localRenameOwed();

  // A row that owes the server a rename keeps saying so until the folder has the server's name: a
  // move that fails, or a pass cut short, leaves it for the next pass to move again.
  if (!localRenameOwed()) {
    updateProjectRow(cdProject,
                     [](store::CDProject& row) { row.syncStatus = rowStatus(SyncStatus::downloading); });
  }
  with.statuses.writeSyncStatus(disk.url(), SyncStatus::downloading);

  std::optional<std::string> newFolderName;
  std::filesystem::path folder = disk.url();
  // A new name that maps to the folder's current one leaves the folder where it is; the free-name
  // search would count that name as taken by the project's own row.
  if (folderFollowsServerName && !canonicallyEqual(folderNameForProject(project.name), disk.basename())) {
    const auto user = with.users.currentUser();
    if (!user) throw UserError::noActiveUser();
    const std::filesystem::path syncDirectory = user->syncDirectory();
    newFolderName = freeProjectFolderName(*cd, syncDirectory, project.name);
    folder = syncDirectory / *newFolderName;
    // An item that took the name meanwhile stays; the move fails and the next pass tries again.
    moveWithoutReplacing(disk.url(), folder);
    // The files keep their badges at their new places.
    with.statuses.moveSyncStatuses(disk.url(), folder);
  }

  updateProjectRow(cdProject, [&](store::CDProject& row) {
    row.apiName = project.name;
    if (newFolderName) row.filePath = *newFolderName;
    row.syncStatus = rowStatus(SyncStatus::inSync);
  });
  with.statuses.writeSyncStatus(folder, SyncStatus::inSync);
}

bool ServerProjectRenamed::localRenameOwed() const { return LocalProjectRenamed::serverRenameOwed(cdProject); }

void ServerProjectRenamed::recordFailure(const std::exception_ptr& error) noexcept {
  recordFailedStatus(services(), disk.url(), error, [&](const std::string& rawStatus) {
    if (localRenameOwed()) return;
    updateProjectRow(cdProject, [&](store::CDProject& row) { row.syncStatus = rawStatus; });
  });
}

}  // namespace tessary
