#pragma once

#include <memory>
#include <string>

#include "api/project.h"
#include "store/cd_project_read_only.h"
#include "store/core_data.h"
#include "sync/diff.h"

namespace tessary {

// A project folder gone from the sync folder whose row and server project remain: the user is
// asked whether to delete the project on the server, restore the folder or hide the project. Its
// actions are not built yet: resolve throws DiffError::actionNotImplemented and recordFailure
// records nothing.
class LocalProjectDeleted final : public Diff {
 public:
  LocalProjectDeleted(std::shared_ptr<store::CoreData> cd, store::CDProjectReadOnly cdProject,
                      Api::Projects::Models::Project project, ResolutionPriority priority);

  const std::shared_ptr<store::CoreData> cd;
  const store::CDProjectReadOnly cdProject;
  const Api::Projects::Models::Project project;

  std::string logDescription() const override;
  std::string errorDescription() const override;
  void recordFailure(const std::exception_ptr& error) noexcept override;
  void resolve() override;
  ResolutionPriority priority() const override { return priority_; }

 private:
  const ResolutionPriority priority_;
};

}  // namespace tessary
