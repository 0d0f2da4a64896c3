#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "api/asset.h"
#include "api/project.h"
#include "store/cd_asset_read_only.h"
#include "store/cd_project_read_only.h"
#include "store/core_data.h"
#include "sync/change_services.h"
#include "sync/changes/change_base.h"
#include "sync/disk_item.h"
#include "sync/modification_type.h"

namespace tessary {

// A file unchanged on disk whose server asset has a new path, new content, or both: the file is
// moved within the folder it lies in and/or downloaded again in its place.
class ServerFileModified final : public ChangeBase {
 public:
  ServerFileModified(std::shared_ptr<store::CoreData> cd, ModificationType type, DiskItem disk,
                     store::CDAssetReadOnly cdAsset, std::optional<store::CDProjectReadOnly> cdProject,
                     Api::Assets::Models::Asset asset, std::optional<Api::Projects::Models::Project> project,
                     ResolutionPriority priority, const ChangeServices& services);

  // The server-change test on the row's snapshot and the server's model: what changed on the server
  // since the row's last sync, or none. Detection runs the same test on its compact records; both
  // live with detection (sync/detection/asset_change_tests.h), which says what each change means.
  static std::optional<ModificationType> modificationType(const store::CDAssetReadOnly& cdAsset,
                                                          const Api::Assets::Models::Asset& asset);

  const ModificationType type;
  const DiskItem disk;
  // None for a scrap.
  const std::optional<store::CDProjectReadOnly> cdProject;
  const std::optional<Api::Projects::Models::Project> project;

  // Replaced by fresher snapshots as the change runs.
  const store::CDAssetReadOnly& cdAsset() const { return cdAsset_; }
  const Api::Assets::Models::Asset& asset() const { return asset_; }
  // Where the file is after the change; empty until it runs.
  const std::optional<std::filesystem::path>& destinationUrl() const { return destinationUrl_; }

  std::string logDescription() const override;
  std::string errorDescription() const override;
  // Writes the error's status into the row and for the file where it lies now.
  void recordFailure(const std::exception_ptr& error) noexcept override;
  // The row "Syncing"; for a new server path, a free local name (the server asset renamed to it
  // when it differs), then the move within the row's project folder, never replacing an item, and
  // only then the new name in the row; for new content, the download in the file's place and the
  // row "Synced" with the server's version, hash and the new file number. The download replaces
  // only the file as detection listed it; a file edited since stays, the change fails and the row
  // keeps its version and hash.
  void resolve() override;
  bool isTransfer() const override { return true; }

 protected:
  bool takesSlotOnTheWire() const override { return true; }

 private:
  // Runs `configure` on the row after the store log line that every row update gets.
  void updateRow(const store::CoreData::Configure<store::CDAsset>& configure);
  // Moves the file from destinationUrl_ to the server's new path within its project's folder as it
  // is now; destinationUrl_ follows it.
  void moveToServerPath(const ChangeServices& with, const std::filesystem::path& syncDirectory);
  void download(const ChangeServices& with);

  store::CDAssetReadOnly cdAsset_;
  Api::Assets::Models::Asset asset_;
  std::optional<std::filesystem::path> destinationUrl_;
};

}  // namespace tessary
