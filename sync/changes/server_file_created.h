#pragma once

#include <memory>
#include <optional>
#include <string>

#include "api/asset.h"
#include "store/cd_asset_read_only.h"
#include "store/cd_project_read_only.h"
#include "store/core_data.h"
#include "sync/diff.h"
#include "sync/future_cd_project_provider.h"

namespace tessary {

// A server asset that has neither a file in the sync folder nor a row: it is downloaded into its
// project folder, or into the sync folder for a scrap. Its download is not built yet: resolve
// throws DiffError::actionNotImplemented and recordFailure records nothing.
class ServerFileCreated final : public Diff {
 public:
  // `staleCdAsset`: the row an interrupted download left for this asset (one without a file
  // number), which the download replaces; none for an asset without a row.
  ServerFileCreated(std::shared_ptr<store::CoreData> cd, Api::Assets::Models::Asset asset,
                    std::shared_ptr<FutureCdProjectProvider> cdProjectFuture, ResolutionPriority priority,
                    std::optional<store::CDAssetReadOnly> staleCdAsset = std::nullopt);

  const std::shared_ptr<store::CoreData> cd;
  const Api::Assets::Models::Asset asset;
  // The parent project's own pending change, or its existing row; none for a scrap.
  const std::shared_ptr<FutureCdProjectProvider> cdProjectFuture;
  const std::optional<store::CDAssetReadOnly> staleCdAsset;

  // The row the download creates; empty until then.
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
