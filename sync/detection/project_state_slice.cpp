#include "sync/detection/project_state_slice.h"

#include "foundation/log.h"
#include "foundation/sync_status.h"
#include "foundation/unicode_text.h"
#include "sync/item_names.h"
#include "sync/changes/hidden_project_folder_made.h"
#include "sync/changes/local_project_created.h"
#include "sync/changes/local_project_deleted.h"
#include "sync/changes/local_project_renamed.h"
#include "sync/changes/row_extraneous.h"
#include "sync/changes/row_missing.h"
#include "sync/changes/server_project_created.h"
#include "sync/changes/server_project_deleted.h"
#include "sync/changes/server_project_renamed.h"

namespace tessary {

namespace {

// Names from the disk and the server may spell one text in different Unicode forms.
bool sameName(const std::optional<std::string>& stored, const std::string& current) {
  return stored && canonicallyEqual(*stored, current);
}

}  // namespace

std::optional<std::string> ProjectStateSlice::folderName() const {
  if (disk) return disk->relativePath();
  if (cd) return cd->filePath;
  if (api) return folderNameForProject(api->name);
  return std::nullopt;
}

bool ProjectStateSlice::liesInUnreadableFolder() const {
  const UnreadableFolders& unreadable = context.unreadableFolders;
  if (unreadable.empty()) return false;
  return (disk && unreadable.hold(disk->relativePath())) || (cd && cd->filePath && unreadable.hold(*cd->filePath)) ||
         (api && unreadable.hold(folderNameForProject(api->name)));
}

bool ProjectStateSlice::serverRecordRefused() const {
  return !api && cd && cd->apiProjectId && context.refusedServerItems->holdsProject(*cd->apiProjectId);
}

void ProjectStateSlice::writeMatchingKeys(MatchingKeyTexts& keys) const {
  keys.clear();
  if (disk) {
    keys.systemId = FileNumberKey(disk->systemFileId);
    assignCanonicalText(keys.rootRelativePath.write(), disk->rootRelativePath());
  } else if (cd) {
    if (cd->systemFileId) keys.systemId = FileNumberKey(*cd->systemFileId);
    if (cd->filePath) assignCanonicalText(keys.rootRelativePath.write(), *cd->filePath);
  } else if (api) {
    assignCanonicalText(keys.serverPath.write(), folderNameForProject(api->name));
  }
  if (api) {
    keys.apiId.write().assign(api->projectId);
  } else if (cd && cd->apiProjectId) {
    keys.apiId.write().assign(*cd->apiProjectId);
  }
}

std::shared_ptr<Diff> ProjectStateSlice::computeDiff() {
  const auto& store = context.store;
  constexpr auto projects = ResolutionPriority::projects;
  const ChangeServices& services = context.services;

  if (!disk && !cd && !api) {
    Log::sync().warning("Diff detection slice is empty");
    return nullptr;
  }
  // Its folder's content was not seen: the project is left as it is, its folder, row and server
  // project alike, until the folder can be read.
  if (liesInUnreadableFolder()) return nullptr;
  // The project is still on the server, under a name no file system takes: its folder and row stay
  // as they are (the folder shown as not synced) rather than read as deleted there.
  if (serverRecordRefused()) {
    if (disk) context.reportHeld(*disk);
    return nullptr;
  }
  // A folder that could be several server projects, and the projects it could be while it is held,
  // wait until the content decides.
  if (held()) {
    context.reportHeld(*disk);
    return nullptr;
  }
  if (waitsForHeldItem()) return nullptr;
  if (!disk && !cd) {
    return std::make_shared<ServerProjectCreated>(store, *api, projects, std::nullopt, services, context.clock,
                                                  context.unmappedServerNames);
  }
  if (!disk && !api) return std::make_shared<RowExtraneous>(store, *cd, ResolutionPriority::databaseConsistency);
  if (!disk) {
    // A row without a file number is one whose folder was never made: the creation was cut short,
    // so the folder is made again rather than the project offered for deletion.
    if (!cd->systemFileId) {
      return std::make_shared<ServerProjectCreated>(store, *api, projects, *cd, services, context.clock,
                                                    context.unmappedServerNames);
    }
    return std::make_shared<LocalProjectDeleted>(store, *cd, *api, projects, services, context.clock);
  }
  if (!cd && !api) {
    return std::make_shared<LocalProjectCreated>(store, *disk, projects, std::nullopt, services, context.clock);
  }
  if (!cd) {
    // Runs with the project changes: the project's files need the row it makes in this pass.
    return std::make_shared<RowMissing>(store, *disk, std::nullopt, *api, projects, context.clock,
                                        context.hashes, context.statuses);
  }
  if (!api) {
    // A row without a server id is one whose project was never created on the server: the
    // creation was cut short, so it is created again rather than the folder removed.
    if (!cd->apiProjectId) {
      return std::make_shared<LocalProjectCreated>(store, *disk, projects, *cd, services, context.clock);
    }
    return std::make_shared<ServerProjectDeleted>(store, *disk, *cd, projects, services);
  }
  // A folder of a hidden project's name, made again by the user: the hiding ends first, and the
  // names are compared again in the next pass.
  if (cd->syncStatus == SyncStatus(SyncStatus::hidden).rawValue()) {
    return std::make_shared<HiddenProjectFolderMade>(store, *disk, *cd, projects, services);
  }
  if (!sameName(cd->apiName, api->name)) {
    return std::make_shared<ServerProjectRenamed>(store, *disk, *cd, *api, projects, services);
  }
  // A folder renamed since the last pass, or a rename an earlier pass could not yet send.
  if (!sameName(cd->filePath, disk->relativePath()) || LocalProjectRenamed::serverRenameOwed(*cd)) {
    return std::make_shared<LocalProjectRenamed>(store, *disk, *cd, projects, services);
  }
  // The project changes give the folder its status too.
  inStep_ = true;
  return nullptr;
}

}  // namespace tessary
