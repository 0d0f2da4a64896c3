#pragma once

#include <memory>
#include <optional>
#include <string>

#include "store/cd_asset_read_only.h"
#include "store/cd_project_read_only.h"
#include "store/core_data.h"
#include "sync/diff.h"
#include "sync/disk_item.h"
#include "sync/file_hash_cache.h"
#include "sync/modification_type.h"

namespace tessary {

// A file whose content or path changed on disk since its last sync: the change goes to the server
// as a rename and/or a new version. Its upload is not built yet: resolve throws
// DiffError::actionNotImplemented and recordFailure records nothing.
class LocalFileModified final : public Diff {
 public:
  LocalFileModified(std::shared_ptr<store::CoreData> cd, ModificationType type, DiskItem disk,
                    store::CDAssetReadOnly cdAsset, std::optional<store::CDProjectReadOnly> cdProject,
                    ResolutionPriority priority);

  // The local-change test: what changed on disk since the row's last sync, or none.
  //  - filename: the row has no path, or its path is not the file's path in its project.
  //  - content: unless the file's modification time is strictly earlier than the row's
  //    lastSyncDate (then the file is not read at all), the file's hash is compared with the row's
  //    hash; a file that cannot be hashed and a row without a hash count as changed.
  // Hashes come from `hashes`, which reads a file only when it changed since it was last hashed.
  static std::optional<ModificationType> modificationType(const DiskItem& disk, const store::CDAssetReadOnly& cdAsset,
                                                          FileHashCache& hashes);

  const std::shared_ptr<store::CoreData> cd;
  const ModificationType type;
  const DiskItem disk;
  const store::CDAssetReadOnly cdAsset;
  // The row of the project folder the file lies in; none for a scrap.
  const std::optional<store::CDProjectReadOnly> cdProject;

  std::string logDescription() const override;
  std::string errorDescription() const override;
  void recordFailure(const std::exception_ptr& error) noexcept override;
  void resolve() override;
  ResolutionPriority priority() const override { return priority_; }

 private:
  const ResolutionPriority priority_;
};

}  // namespace tessary
