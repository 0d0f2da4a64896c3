#pragma once

#include <memory>
#include <optional>
#include <string>

#include "api/project.h"
#include "store/cd_project_read_only.h"
#include "store/core_data.h"
#include "sync/diff.h"
#include "sync/future_cd_project_provider.h"

namespace tessary {

// An open server project that has neither a folder nor a row: its folder is created in the sync
// folder. The project's server files take their project row from this change once it ran. Its
// creation is not built yet: resolve throws DiffError::actionNotImplemented and recordFailure
// records nothing.
class ServerProjectCreated final : public Diff, public FutureCdProjectProvider {
 public:
  // `staleCdProject`: the row an interrupted creation left for this project (one without a file
  // number), which the creation replaces; none for a project without a row.
  ServerProjectCreated(std::shared_ptr<store::CoreData> cd, Api::Projects::Models::Project project,
                       ResolutionPriority priority,
                       std::optional<store::CDProjectReadOnly> staleCdProject = std::nullopt);

  const std::shared_ptr<store::CoreData> cd;
  const Api::Projects::Models::Project project;
  const std::optional<store::CDProjectReadOnly> staleCdProject;

  // The row this change created; empty until then.
  const std::optional<store::CDProjectReadOnly>& newCdProject() const { return newCdProject_; }

  // newCdProject; DiffError::downloadAssetBeforeProject while there is none.
  store::CDProjectReadOnly getCdProject() const override;

  std::string logDescription() const override;
  std::string errorDescription() const override;
  void recordFailure(const std::exception_ptr& error) noexcept override;
  void resolve() override;
  ResolutionPriority priority() const override { return priority_; }

 private:
  std::optional<store::CDProjectReadOnly> newCdProject_;
  const ResolutionPriority priority_;
};

}  // namespace tessary
