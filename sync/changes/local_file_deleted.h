#pragma once

#include <memory>
#include <optional>
#include <string>

#include "api/asset.h"
#include "store/cd_asset_read_only.h"
#include "store/cd_project_read_only.h"
#include "store/core_data.h"
#include "sync/diff.h"

namespace tessary {

// A file gone from the sync folder whose row and server asset remain: after the user confirms, the
// asset is deleted on the server, or the file is put back. Its actions are not built yet: resolve
// throws DiffError::actionNotImplemented and recordFailure records nothing.
class LocalFileDeleted final : public Diff {
 public:
  LocalFileDeleted(std::shared_ptr<store::CoreData> cd, store::CDAssetReadOnly cdAsset,
                   std::optional<store::CDProjectReadOnly> cdProject, Api::Assets::Models::Asset asset,
                   ResolutionPriority priority);

  const std::shared_ptr<store::CoreData> cd;
  const store::CDAssetReadOnly cdAsset;
  // None for a scrap.
  const std::optional<store::CDProjectReadOnly> cdProject;
  const Api::Assets::Models::Asset asset;

  std::string logDescription() const override;
  std::string errorDescription() const override;
  void recordFailure(const std::exception_ptr& error) noexcept override;
  void resolve() override;
  ResolutionPriority priority() const override { return priority_; }

 private:
  const ResolutionPriority priority_;
};

}  // namespace tessary
