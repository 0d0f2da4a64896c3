#include "sync/changes/local_project_renamed.h"

#include <utility>

#include "sync/diff_error.h"

namespace tessary {

LocalProjectRenamed::LocalProjectRenamed(std::shared_ptr<store::CoreData> cd, DiskItem disk,
                                         store::CDProjectReadOnly cdProject, ResolutionPriority priority)
    : cd(std::move(cd)), disk(std::move(disk)), cdProject(std::move(cdProject)), priority_(priority) {}

std::string LocalProjectRenamed::logDescription() const {
  return "Renamed local project from: " + cdProject.filePath.value_or("<unknown>") + " to: " + disk.basename;
}

std::string LocalProjectRenamed::errorDescription() const { return "Error renaming project on server"; }

void LocalProjectRenamed::recordFailure(const std::exception_ptr&) noexcept {}

void LocalProjectRenamed::resolve() { throw DiffError(DiffError::actionNotImplemented); }

}  // namespace tessary
