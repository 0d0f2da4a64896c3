#include "sync/changes/local_file_deleted.h"

#include <utility>

#include "sync/changes/stored_asset_path.h"
#include "sync/diff_error.h"

namespace tessary {

LocalFileDeleted::LocalFileDeleted(std::shared_ptr<store::CoreData> cd, store::CDAssetReadOnly cdAsset,
                                   std::optional<store::CDProjectReadOnly> cdProject, Api::Assets::Models::Asset asset,
                                   ResolutionPriority priority)
    : cd(std::move(cd)),
      cdAsset(std::move(cdAsset)),
      cdProject(std::move(cdProject)),
      asset(std::move(asset)),
      priority_(priority) {}

std::string LocalFileDeleted::logDescription() const {
  return "Deleted local file: " + storedAssetPathForLog(cdAsset, cdProject);
}

std::string LocalFileDeleted::errorDescription() const { return "Error deleting file on server"; }

void LocalFileDeleted::recordFailure(const std::exception_ptr&) noexcept {}

void LocalFileDeleted::resolve() { throw DiffError(DiffError::actionNotImplemented); }

}  // namespace tessary
