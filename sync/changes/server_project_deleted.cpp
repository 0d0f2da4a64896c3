#include "sync/changes/server_project_deleted.h"

#include <utility>

#include "sync/diff_error.h"

namespace tessary {

ServerProjectDeleted::ServerProjectDeleted(std::shared_ptr<store::CoreData> cd, DiskItem disk,
                                           store::CDProjectReadOnly cdProject, ResolutionPriority priority)
    : cd(std::move(cd)), disk(std::move(disk)), cdProject(std::move(cdProject)), priority_(priority) {}

std::string ServerProjectDeleted::logDescription() const { return "Deleted server project: " + disk.rootRelativePath; }

std::string ServerProjectDeleted::errorDescription() const { return "Error deleting local project"; }

void ServerProjectDeleted::recordFailure(const std::exception_ptr&) noexcept {}

void ServerProjectDeleted::resolve() { throw DiffError(DiffError::actionNotImplemented); }

}  // namespace tessary
