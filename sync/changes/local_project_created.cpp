#include "sync/changes/local_project_created.h"

#include <utility>

#include "sync/diff_error.h"

namespace tessary {

LocalProjectCreated::LocalProjectCreated(std::shared_ptr<store::CoreData> cd, DiskItem disk,
                                         ResolutionPriority priority,
                                         std::optional<store::CDProjectReadOnly> staleCdProject)
    : cd(std::move(cd)), disk(std::move(disk)), staleCdProject(std::move(staleCdProject)), priority_(priority) {}

store::CDProjectReadOnly LocalProjectCreated::getCdProject() const {
  if (!newCdProject_) throw DiffError(DiffError::uploadAssetBeforeProject);
  return *newCdProject_;
}

std::string LocalProjectCreated::logDescription() const { return "New local project: " + disk.rootRelativePath; }

std::string LocalProjectCreated::errorDescription() const { return "Error creating project on server"; }

void LocalProjectCreated::recordFailure(const std::exception_ptr&) noexcept {}

void LocalProjectCreated::resolve() { throw DiffError(DiffError::actionNotImplemented); }

}  // namespace tessary
