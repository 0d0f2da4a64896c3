#pragma once

#include <memory>
#include <string>

#include "api/project.h"
#include "store/cd_project_read_only.h"
#include "store/core_data.h"
#include "sync/diff.h"
#include "sync/disk_item.h"

namespace tessary {

// A project renamed on the server: the row learns the new name, and the folder follows it when it
// still carries the old one. Its rename is not built yet: resolve throws
// DiffError::actionNotImplemented and recordFailure records nothing.
class ServerProjectRenamed final : public Diff {
 public:
  ServerProjectRenamed(std::shared_ptr<store::CoreData> cd, DiskItem disk, store::CDProjectReadOnly cdProject,
                       Api::Projects::Models::Project project, ResolutionPriority priority);

  const std::shared_ptr<store::CoreData> cd;
  const DiskItem disk;
  // The row, with the previous server name.
  const store::CDProjectReadOnly cdProject;
  // The server's project, with the new name.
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
