#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "api/asset.h"
#include "store/cd_asset_read_only.h"
#include "store/cd_project_read_only.h"
#include "store/core_data.h"
#include "sync/change_services.h"
#include "sync/changes/change_base.h"
#include "sync/disk_item.h"
#include "sync/file_hash_cache.h"
#include "sync/modification_type.h"

namespace tessary {

// A file whose content or path changed on disk since its last sync: the change goes to the server
// as a rename and/or a new version. Without the right to edit the project's assets, a rename is
// undone on disk and new content stays local, marked as not permitted.
class LocalFileModified final : public ChangeBase {
 public:
  // `versionOnServer`: the server's asset, when its current version holds the file's bytes as
  // detection hashed them (a new version the server took whose answer never arrived): the row
  // takes that version and hash, and the content is not sent again.
  LocalFileModified(std::shared_ptr<store::CoreData> cd, ModificationType type, DiskItem disk,
                    store::CDAssetReadOnly cdAsset, std::optional<store::CDProjectReadOnly> cdProject,
                    ResolutionPriority priority, const ChangeServices& services,
                    std::optional<Api::Assets::Models::Asset> versionOnServer = std::nullopt);

  // The local-change test on the row's snapshot: what changed on disk since its last sync, or none.
  // Hashes come from `hashes`, which reads a file only when it changed since it was last hashed.
  // Detection runs the same test on its compact rows; both live with detection
  // (sync/detection/asset_change_tests.h), which says what each change means.
  static std::optional<ModificationType> modificationType(const DiskItem& disk, const store::CDAssetReadOnly& cdAsset,
                                                          FileHashCache& hashes);

  const ModificationType type;
  const DiskItem disk;
  const store::CDAssetReadOnly cdAsset;
  // The row of the project folder the file lies in; none for a scrap.
  const std::optional<store::CDProjectReadOnly> cdProject;
  const std::optional<Api::Assets::Models::Asset> versionOnServer;

  std::string logDescription() const override;
  std::string errorDescription() const override;
  // Writes the error's status into the row and for the file. A storage-limit failure is where the
  // storage-limit alert belongs (not shown yet).
  void recordFailure(const std::exception_ptr& error) noexcept override;
  // Resolve while the project row grants "assets.edit" (a plain text search in its comma-joined
  // permissions); a scrap, or a project row without permissions, always resolves.
  ResolutionAction checkAllowed() noexcept override;
  // Moves a renamed file back to its stored path, never replacing an item there, and marks new
  // content as not permitted without uploading it.
  void handleNotPermitted() override;
  // Sends a rename as PUT and new content as a new version (unless the server holds it already),
  // then marks the row synced with the file's modification time as listed: an edit made during the
  // upload is newer and is sent again by the next pass.
  void resolve() override;
  bool isTransfer() const override { return true; }

 private:
  // Removes the entry of the file's old name, which the user renamed. Never throws.
  void removeStatusAtStoredPath() noexcept;
  // Runs `configure` on the row after the store log line that every row update gets.
  void updateRow(const store::CoreData::Configure<store::CDAsset>& configure);

  // Finds the file where it lies now (its project's folder may have moved in this pass) and
  // remembers the place for the status a failure writes.
  std::filesystem::path locateFile();

  std::optional<std::filesystem::path> filePath_;

};

}  // namespace tessary
