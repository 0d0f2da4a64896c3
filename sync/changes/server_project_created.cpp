#include "sync/changes/server_project_created.h"

#include <utility>

#include "sync/diff_error.h"

namespace tessary {

ServerProjectCreated::ServerProjectCreated(std::shared_ptr<store::CoreData> cd, Api::Projects::Models::Project project,
                                           ResolutionPriority priority,
                                           std::optional<store::CDProjectReadOnly> staleCdProject)
    : cd(std::move(cd)), project(std::move(project)), staleCdProject(std::move(staleCdProject)), priority_(priority) {}

store::CDProjectReadOnly ServerProjectCreated::getCdProject() const {
  if (!newCdProject_) throw DiffError(DiffError::downloadAssetBeforeProject);
  return *newCdProject_;
}

std::string ServerProjectCreated::logDescription() const { return "New server project: " + project.name; }

std::string ServerProjectCreated::errorDescription() const { return "Error creating project locally"; }

void ServerProjectCreated::recordFailure(const std::exception_ptr&) noexcept {}

void ServerProjectCreated::resolve() { throw DiffError(DiffError::actionNotImplemented); }

}  // namespace tessary
