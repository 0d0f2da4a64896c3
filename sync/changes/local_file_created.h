#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "store/cd_asset_read_only.h"
#include "store/cd_project_read_only.h"
#include "store/core_data.h"
#include "sync/change_services.h"
#include "sync/changes/change_base.h"
#include "sync/disk_item.h"
#include "sync/future_cd_project_provider.h"

namespace tessary {

// A file in the sync folder that neither the store nor the server knows: it is uploaded as a scrap
// or as an asset of its project, and a new row keeps the server's identity of it. A failed upload
// leaves no row it made, so the next pass finds the file again and tries anew.
class LocalFileCreated final : public ChangeBase {
 public:
  // The permission a project row must list for files to be uploaded into it.
  static constexpr const char* kCreatePermission = "assets.create";

  // `staleCdAsset`: the row an interrupted upload left for this file (one without a server id),
  // which the upload takes over; none for a file without a row. `services`: what the change runs
  // with.
  LocalFileCreated(std::shared_ptr<store::CoreData> cd, DiskItem disk,
                   std::shared_ptr<FutureCdProjectProvider> cdProjectFuture, ResolutionPriority priority,
                   std::optional<store::CDAssetReadOnly> staleCdAsset,
                   const ChangeServices& services);

  const DiskItem disk;
  // The parent project's own pending change, or its existing row; none for a scrap.
  const std::shared_ptr<FutureCdProjectProvider> cdProjectFuture;
  // Apart, as the rows below: a first sync holds a change per new file at once, and few have one.
  const std::unique_ptr<const store::CDAssetReadOnly> staleCdAsset;

  // The row the upload writes; empty until then.
  const std::optional<store::CDAssetReadOnly>& newCdAsset() const;
  // The project row taken from cdProjectFuture when the change runs.
  const std::optional<store::CDProjectReadOnly>& cdProject() const;

  std::string logDescription() const override;
  std::string errorDescription() const override;
  // The status for the error, the removal of a row this attempt created, and the storage-limit
  // alert when the server refused the file for lack of space.
  void recordFailure(const std::exception_ptr& error) noexcept override;
  // Resolves unless the project row's permissions leave out kCreatePermission. A file whose project
  // has no row yet, or a row without permissions, is resolved.
  ResolutionAction checkAllowed() noexcept override;
  // Marks the item as failed for lack of permission; nothing else.
  void handleNotPermitted() override;
  // The project row, the row "Uploading", the upload, the row "Synced" with the server's identity.
  void resolve() override;
  bool isTransfer() const override { return true; }

 private:
  // The project id the file goes to; none for a scrap. Throws when the file's kind and the
  // project row (none for a scrap) do not fit together.
  std::optional<std::string> projectIdForUpload(const std::optional<store::CDProjectReadOnly>& cdProject) const;
  // Creates the "Uploading" row, or takes over the stale one.
  void writeUploadingRow(const std::optional<std::string>& projectId);

  // What resolve() finds and writes; made when it starts.
  struct Resolving {
    std::optional<store::CDAssetReadOnly> newCdAsset;
    std::optional<store::CDProjectReadOnly> cdProject;
    // Where the file lay when it was sent, for the status a failure writes.
    std::optional<std::filesystem::path> filePath;
    // Whether newCdAsset is a row this attempt created, which a failure removes again. A stale row
    // it took over stays: it is the marker of the unfinished upload, never a deleted file.
    bool createdRow = false;
  };
  std::unique_ptr<Resolving> resolving_;
};

}  // namespace tessary
