#include "sync/changes/server_file_created.h"

#include <utility>

#include "sync/diff_error.h"

namespace tessary {

ServerFileCreated::ServerFileCreated(std::shared_ptr<store::CoreData> cd, Api::Assets::Models::Asset asset,
                                     std::shared_ptr<FutureCdProjectProvider> cdProjectFuture,
                                     ResolutionPriority priority, std::optional<store::CDAssetReadOnly> staleCdAsset)
    : cd(std::move(cd)),
      asset(std::move(asset)),
      cdProjectFuture(std::move(cdProjectFuture)),
      staleCdAsset(std::move(staleCdAsset)),
      priority_(priority) {}

std::string ServerFileCreated::logDescription() const {
  return (cdProjectFuture ? "New server project asset: " : "New server scrap: ") + asset.filepath;
}

std::string ServerFileCreated::errorDescription() const {
  return cdProjectFuture ? "Error creating project asset locally" : "Error creating scrap locally";
}

void ServerFileCreated::recordFailure(const std::exception_ptr&) noexcept {}

void ServerFileCreated::resolve() { throw DiffError(DiffError::actionNotImplemented); }

}  // namespace tessary
