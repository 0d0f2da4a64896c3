#pragma once

#include <memory>
#include <string>

#include "store/cd_asset_read_only.h"
#include "store/core_data.h"
#include "sync/diff.h"
#include "sync/disk_item.h"

namespace tessary {

// A file with a row whose asset the server no longer lists: the file goes from the sync folder and
// its row from the store. Its removal is not built yet: resolve throws
// DiffError::actionNotImplemented and recordFailure records nothing.
class ServerFileDeleted final : public Diff {
 public:
  ServerFileDeleted(std::shared_ptr<store::CoreData> cd, DiskItem disk, store::CDAssetReadOnly cdAsset,
                    ResolutionPriority priority);

  const std::shared_ptr<store::CoreData> cd;
  const DiskItem disk;
  const store::CDAssetReadOnly cdAsset;

  std::string logDescription() const override;
  std::string errorDescription() const override;
  void recordFailure(const std::exception_ptr& error) noexcept override;
  void resolve() override;
  ResolutionPriority priority() const override { return priority_; }

 private:
  const ResolutionPriority priority_;
};

}  // namespace tessary
