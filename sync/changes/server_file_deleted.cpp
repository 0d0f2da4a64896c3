#include "sync/changes/server_file_deleted.h"

#include <utility>

#include "sync/diff_error.h"

namespace tessary {

ServerFileDeleted::ServerFileDeleted(std::shared_ptr<store::CoreData> cd, DiskItem disk,
                                     store::CDAssetReadOnly cdAsset, ResolutionPriority priority)
    : cd(std::move(cd)), disk(std::move(disk)), cdAsset(std::move(cdAsset)), priority_(priority) {}

std::string ServerFileDeleted::logDescription() const { return "Deleted server file: " + disk.rootRelativePath; }

std::string ServerFileDeleted::errorDescription() const { return "Error deleting local file"; }

void ServerFileDeleted::recordFailure(const std::exception_ptr&) noexcept {}

void ServerFileDeleted::resolve() { throw DiffError(DiffError::actionNotImplemented); }

}  // namespace tessary
