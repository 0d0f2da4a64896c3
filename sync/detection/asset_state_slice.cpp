#include "sync/detection/asset_state_slice.h"

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/log.h"
#include "foundation/sync_status.h"
#include "foundation/unicode_text.h"
#include "sync/changes/download_location.h"
#include "sync/changes/hidden_project_folder_made.h"
#include "sync/changes/local_file_created.h"
#include "sync/changes/local_file_deleted.h"
#include "sync/changes/local_file_modified.h"
#include "sync/changes/row_extraneous.h"
#include "sync/changes/row_missing.h"
#include "sync/changes/server_file_created.h"
#include "sync/changes/server_file_deleted.h"
#include "sync/changes/server_file_modified.h"
#include "sync/changes/server_project_deleted.h"
#include "sync/detection/asset_change_tests.h"
#include "sync/detection/existing_project.h"
#include "sync/item_names.h"
#include "sync/detection/missing_project.h"

namespace tessary {

// Detection keeps one slice per file: within 152 bytes, the block make_shared makes (the slice and
// its 16 bytes of counts) takes 176 bytes of the heap rather than 192.
static_assert(sizeof(AssetStateSlice) <= 152);

namespace {

void qualify(std::string& out, std::string_view projectKey, std::string_view key) {
  out.assign(projectKey).append(1, ':').append(key);
}

}  // namespace

AssetStateSlice::AssetStateSlice(const SliceContext& context, std::optional<DiskItem> disk,
                                 const std::optional<store::CDAssetReadOnly>& cd,
                                 const std::optional<Api::Assets::Models::Asset>& api,
                                 std::shared_ptr<ProjectStateSlice> parent)
    : AssetStateSlice(context, disk ? std::make_unique<DiskItem>(std::move(*disk)) : nullptr,
                      cd ? std::optional<CompactAssetRow>(std::in_place, *cd) : std::nullopt,
                      api ? std::optional<CompactServerAsset>(std::in_place, *api, context.fileUrlPrefix)
                          : std::nullopt,
                      std::move(parent)) {}

void AssetStateSlice::writeMatchingKeys(MatchingKeyTexts& keys) const {
  const ProjectStateSlice* project = parent.get();
  keys.clear();

  if (disk) {
    keys.systemId = project && project->disk ? FileNumberKey::qualified(project->disk->systemFileId, disk->systemFileId)
                                             : FileNumberKey(disk->systemFileId);
  } else if (const auto fileNumber = cd ? cd->systemFileId() : std::nullopt) {
    keys.systemId = project && project->cd && project->cd->systemFileId
                        ? FileNumberKey::qualified(*project->cd->systemFileId, *fileNumber)
                        : FileNumberKey(*fileNumber);
  }

  if (disk) {
    assignCanonicalText(keys.rootRelativePath.write(), disk->rootRelativePath());
  } else if (const auto path = cd ? cd->apiFilePath() : std::nullopt) {
    if (!project || !project->cd) {
      assignCanonicalText(keys.rootRelativePath.write(), *path);
    } else if (project->cd->filePath) {
      assignCanonicalText(keys.rootRelativePath.write(), *project->cd->filePath, '/', *path);
    }
  } else if (!cd && api) {
    if (!project) {
      assignCanonicalText(keys.serverPath.write(), api->filepath());
    } else if (const auto folder = project->folderName()) {
      assignCanonicalText(keys.serverPath.write(), *folder, '/', api->filepath());
    }
  }

  if (api) {
    if (project && project->api) {
      qualify(keys.apiId.write(), project->api->projectId, api->assetId());
    } else {
      keys.apiId.write().assign(api->assetId());
    }
  } else if (const auto assetId = cd ? cd->apiAssetId() : std::nullopt) {
    if (project && project->cd && project->cd->apiProjectId) {
      qualify(keys.apiId.write(), *project->cd->apiProjectId, *assetId);
    } else {
      keys.apiId.write().assign(*assetId);
    }
  }
}

bool AssetStateSlice::liesInUnreadableFolder() const {
  const UnreadableFolders& unreadable = context.unreadableFolders;
  if (unreadable.empty()) return false;
  if (parent && parent->liesInUnreadableFolder()) return true;
  if (disk && unreadable.hold(disk->rootRelativePath())) return true;
  // The file's path inside its project as the row and the server record give it.
  std::vector<std::string> paths;
  if (const auto path = cd ? cd->apiFilePath() : std::nullopt) paths.emplace_back(*path);
  if (api) paths.push_back(assetNameForServerPath(api->filepath()));
  if (!parent) return std::any_of(paths.begin(), paths.end(), [&](const auto& path) { return unreadable.hold(path); });
  // The project's folder as each of its records names it.
  std::vector<std::string> folders;
  if (parent->disk) folders.push_back(parent->disk->relativePath());
  if (parent->cd && parent->cd->filePath) folders.push_back(*parent->cd->filePath);
  if (parent->api) folders.push_back(folderNameForProject(parent->api->name));
  for (const auto& folder : folders) {
    for (const auto& path : paths) {
      if (unreadable.hold(folder + "/" + path)) return true;
    }
  }
  return false;
}

bool AssetStateSlice::serverRecordRefused() const {
  if (parent && parent->serverRecordRefused()) return true;
  if (api || !cd) return false;
  const auto assetId = cd->apiAssetId();
  return assetId && context.refusedServerItems->holdsAsset(*assetId);
}

std::shared_ptr<FutureCdProjectProvider> AssetStateSlice::projectProvider(DiffError::Case withoutRow) {
  if (!parent) return nullptr;
  if (auto creating = std::dynamic_pointer_cast<FutureCdProjectProvider>(parent->diff())) return creating;
  if (parent->cd) return std::make_shared<ExistingProject>(*parent->cd);
  // Never none: a file change without a provider is a scrap's, and a project's file is no scrap.
  return std::make_shared<MissingProject>(withoutRow);
}

std::shared_ptr<Diff> AssetStateSlice::computeDiff() {
  const auto& store = context.store;
  constexpr auto assets = ResolutionPriority::assets;
  constexpr auto beforeDownload = DiffError::downloadAssetBeforeProject;
  constexpr auto beforeUpload = DiffError::uploadAssetBeforeProject;
  // Copied only into the changes that take them: an item in step makes none.
  const auto projectRow = [this] { return parent ? parent->cd : std::nullopt; };
  const auto serverProject = [this] { return parent ? parent->api : std::nullopt; };

  if (!disk && !cd && !api) {
    Log::sync().warning("Diff detection slice is empty");
    return nullptr;
  }
  // Where the folder's items were not seen, any change would be a guess: most likely a deletion.
  if (liesInUnreadableFolder()) return nullptr;
  // The user hid the project when its folder went: nothing of it comes back or leaves, whatever
  // happens to it on the server, until the user makes a folder of its name again.
  if (parent && !parent->disk && parent->cd && parent->cd->syncStatus == SyncStatus(SyncStatus::hidden).rawValue()) {
    return nullptr;
  }
  // The file, or its project, is still on the server under a name no file system takes: its row and
  // file stay as they are (the file shown as not synced) rather than read as deleted there.
  if (serverRecordRefused()) {
    if (disk) context.reportHeld(*disk);
    return nullptr;
  }
  // A file that could be several server files, or that lies in a folder that could be several
  // server projects, and the server items such a file or folder could be while it is held, wait
  // until the content decides.
  if (held() || (parent && parent->held())) {
    if (disk) context.reportHeld(*disk);
    return nullptr;
  }
  if (waitsForHeldItem() || (parent && parent->waitsForHeldItem())) return nullptr;
  if (!disk && !cd) {
    return std::make_shared<ServerFileCreated>(store, api->model(), projectProvider(beforeDownload), assets,
                                               std::nullopt, context.services,
                                               context.unmappedServerNames);
  }
  if (!disk && !api) {
    return std::make_shared<RowExtraneous>(store, cd->snapshot(), ResolutionPriority::databaseConsistency);
  }
  if (!disk) {
    // A file of a hidden project whose folder the user made again without it: the server's file
    // comes down into the folder, as one whose download never arrived.
    if (const auto hidingEnds = parent ? std::dynamic_pointer_cast<HiddenProjectFolderMade>(parent->diff()) : nullptr) {
      hidingEnds->bringBack(cd->snapshot());
      return std::make_shared<ServerFileCreated>(store, api->model(), projectProvider(beforeDownload), assets,
                                                 cd->snapshot(), context.services,
                                                 context.unmappedServerNames);
    }
    // A row without a file number is one whose download was cut short: the file never arrived, so
    // it is downloaded again rather than offered for deletion on the server.
    if (!cd->systemFileId()) {
      return std::make_shared<ServerFileCreated>(store, api->model(), projectProvider(beforeDownload), assets,
                                                 cd->snapshot(), context.services,
                                                 context.unmappedServerNames);
    }
    // The row of an upload the server took, whose file is gone since: the row goes, and the next
    // pass brings the server's file back like any new server file, rather than asking to delete it.
    if (!cd->apiAssetId()) {
      return std::make_shared<RowExtraneous>(store, cd->snapshot(), ResolutionPriority::databaseConsistency);
    }
    return std::make_shared<LocalFileDeleted>(store, cd->snapshot(), projectRow(), api->model(), assets,
                                              context.services);
  }
  // The project's own removal takes its files with it, also those the server never had: none is
  // uploaded into a project that is gone or closed.
  const bool projectRemoved = parent && std::dynamic_pointer_cast<ServerProjectDeleted>(parent->diff());
  if (!cd && !api) {
    if (projectRemoved) return nullptr;
    return std::make_shared<LocalFileCreated>(store, *disk, projectProvider(beforeUpload), assets, std::nullopt,
                                              context.services);
  }
  if (!cd) {
    return std::make_shared<RowMissing>(store, *disk, api->model(), serverProject(),
                                        ResolutionPriority::databaseConsistency, context.clock, context.hashes,
                                        context.statuses);
  }
  if (!api) {
    if (projectRemoved) return nullptr;
    // A row without a server id is one whose upload was cut short: the server never had the file,
    // so it is uploaded again rather than taken for deleted there.
    if (!cd->apiAssetId()) {
      return std::make_shared<LocalFileCreated>(store, *disk, projectProvider(beforeUpload), assets, cd->snapshot(),
                                                context.services);
    }
    return std::make_shared<ServerFileDeleted>(store, *disk, cd->snapshot(), assets, context.services);
  }

  // A row without a server id beside a server record is one whose upload the server took but whose
  // answer never arrived; a row without a file number beside its file is one whose download put the
  // file in place but was cut short before the row was completed. Either is completed from the file
  // and the server record, rather than sent or fetched again.
  if (!cd->apiAssetId() || !cd->systemFileId()) {
    return std::make_shared<RowMissing>(store, *disk, api->model(), serverProject(),
                                        ResolutionPriority::databaseConsistency, context.clock, context.hashes,
                                        context.statuses, cd->snapshot());
  }
  std::optional<std::string> fileHash;
  if (const auto local = localModificationType(*disk, *cd, context.hashes, listedContentIsRows, &fileHash)) {
    // The server's current version holds the file's bytes already: most likely a new version it
    // took whose answer never arrived. The row takes that version; the file is not sent again.
    const bool contentOnServer = local->content && fileHash && ServerAssetFields(*api).originalHash == *fileHash;
    return std::make_shared<LocalFileModified>(store, *local, *disk, cd->snapshot(), projectRow(), assets,
                                               context.services,
                                               contentOnServer ? std::optional(api->model()) : std::nullopt);
  }
  if (const auto server = serverModificationType(*cd, *api)) {
    return std::make_shared<ServerFileModified>(store, *server, *disk, cd->snapshot(), projectRow(), api->model(),
                                                serverProject(), assets, context.services);
  }
  context.reportInStep(*disk);
  return nullptr;
}

}  // namespace tessary
