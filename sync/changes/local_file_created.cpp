#include "sync/changes/local_file_created.h"

#include <utility>

#include "sync/diff_error.h"

namespace tessary {

LocalFileCreated::LocalFileCreated(std::shared_ptr<store::CoreData> cd, DiskItem disk,
                                   std::shared_ptr<FutureCdProjectProvider> cdProjectFuture,
                                   ResolutionPriority priority, std::optional<store::CDAssetReadOnly> staleCdAsset)
    : cd(std::move(cd)),
      disk(std::move(disk)),
      cdProjectFuture(std::move(cdProjectFuture)),
      staleCdAsset(std::move(staleCdAsset)),
      priority_(priority) {}

std::string LocalFileCreated::logDescription() const { return "New local file: " + disk.rootRelativePath; }

std::string LocalFileCreated::errorDescription() const {
  return cdProjectFuture ? "Error creating project asset on server" : "Error creating asset on server";
}

void LocalFileCreated::recordFailure(const std::exception_ptr&) noexcept {}

void LocalFileCreated::resolve() { throw DiffError(DiffError::actionNotImplemented); }

}  // namespace tessary
