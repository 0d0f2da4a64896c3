#pragma once

#include <memory>
#include <string>

#include "store/cd_project_read_only.h"
#include "store/core_data.h"
#include "sync/diff.h"
#include "sync/disk_item.h"

namespace tessary {

// A project folder with a row whose project the server no longer lists as open (deleted or
// closed): the folder and the project's rows go. Its removal is not built yet: resolve throws
// DiffError::actionNotImplemented and recordFailure records nothing.
class ServerProjectDeleted final : public Diff {
 public:
  ServerProjectDeleted(std::shared_ptr<store::CoreData> cd, DiskItem disk, store::CDProjectReadOnly cdProject,
                       ResolutionPriority priority);

  const std::shared_ptr<store::CoreData> cd;
  const DiskItem disk;
  const store::CDProjectReadOnly cdProject;

  std::string logDescription() const override;
  std::string errorDescription() const override;
  void recordFailure(const std::exception_ptr& error) noexcept override;
  void resolve() override;
  ResolutionPriority priority() const override { return priority_; }

 private:
  const ResolutionPriority priority_;
};

}  // namespace tessary
