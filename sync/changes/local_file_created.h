#pragma once

#include <memory>
#include <optional>
#include <string>

#include "store/cd_asset_read_only.h"
#include "store/cd_project_read_only.h"
#include "store/core_data.h"
#include "sync/diff.h"
#include "sync/disk_item.h"
#include "sync/future_cd_project_provider.h"

namespace tessary {

// A file in the sync folder that neither the store nor the server knows: it is uploaded as a scrap
// or as an asset of its project. Its upload is not built yet: resolve throws
// DiffError::actionNotImplemented and recordFailure records nothing.
class LocalFileCreated final : public Diff {
 public:
  // `staleCdAsset`: the row an interrupted upload left for this file (one without a server id),
  // which the upload replaces; none for a file without a row.
  LocalFileCreated(std::shared_ptr<store::CoreData> cd, DiskItem disk,
                   std::shared_ptr<FutureCdProjectProvider> cdProjectFuture, ResolutionPriority priority,
                   std::optional<store::CDAssetReadOnly> staleCdAsset = std::nullopt);

  const std::shared_ptr<store::CoreData> cd;
  const DiskItem disk;
  // The parent project's own pending change, or its existing row; none for a scrap.
  const std::shared_ptr<FutureCdProjectProvider> cdProjectFuture;
  const std::optional<store::CDAssetReadOnly> staleCdAsset;

  // The row the upload creates; empty until then.
  const std::optional<store::CDAssetReadOnly>& newCdAsset() const { return newCdAsset_; }
  // The project row taken from cdProjectFuture when the change runs.
  const std::optional<store::CDProjectReadOnly>& cdProject() const { return cdProject_; }

  std::string logDescription() const override;
  std::string errorDescription() const override;
  void recordFailure(const std::exception_ptr& error) noexcept override;
  void resolve() override;
  ResolutionPriority priority() const override { return priority_; }

 private:
  std::optional<store::CDAssetReadOnly> newCdAsset_;
  std::optional<store::CDProjectReadOnly> cdProject_;
  const ResolutionPriority priority_;
};

}  // namespace tessary
