#include "sync/changes/server_project_renamed.h"

#include <utility>

#include "sync/diff_error.h"

namespace tessary {

ServerProjectRenamed::ServerProjectRenamed(std::shared_ptr<store::CoreData> cd, DiskItem disk,
                                           store::CDProjectReadOnly cdProject, Api::Projects::Models::Project project,
                                           ResolutionPriority priority)
    : cd(std::move(cd)),
      disk(std::move(disk)),
      cdProject(std::move(cdProject)),
      project(std::move(project)),
      priority_(priority) {}

std::string ServerProjectRenamed::logDescription() const {
  return "Renamed server project: " + cdProject.apiName.value_or("<unknown>") + " to: " + project.name;
}

std::string ServerProjectRenamed::errorDescription() const { return "Error renaming local project"; }

void ServerProjectRenamed::recordFailure(const std::exception_ptr&) noexcept {}

void ServerProjectRenamed::resolve() { throw DiffError(DiffError::actionNotImplemented); }

}  // namespace tessary
