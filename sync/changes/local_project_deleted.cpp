#include "sync/changes/local_project_deleted.h"

#include <utility>

#include "sync/diff_error.h"

namespace tessary {

LocalProjectDeleted::LocalProjectDeleted(std::shared_ptr<store::CoreData> cd, store::CDProjectReadOnly cdProject,
                                         Api::Projects::Models::Project project, ResolutionPriority priority)
    : cd(std::move(cd)), cdProject(std::move(cdProject)), project(std::move(project)), priority_(priority) {}

std::string LocalProjectDeleted::logDescription() const {
  return "Deleted local project: " + cdProject.filePath.value_or("<unknown>");
}

// The same text whichever of its actions failed.
std::string LocalProjectDeleted::errorDescription() const { return "Error marking project as hidden"; }

void LocalProjectDeleted::recordFailure(const std::exception_ptr&) noexcept {}

void LocalProjectDeleted::resolve() { throw DiffError(DiffError::actionNotImplemented); }

}  // namespace tessary
