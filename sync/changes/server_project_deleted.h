#pragma once

#include <memory>
#include <string>

#include "store/cd_project_read_only.h"
#include "store/core_data.h"
#include "sync/change_services.h"
#include "sync/changes/change_base.h"
#include "sync/disk_item.h"

namespace tessary {

// A project folder with a row whose project the server no longer lists as open (deleted or
// closed): the folder goes to the Trash with everything in it, files never uploaded included, where
// the user can still get them back; then the project's row and its assets' rows go.
class ServerProjectDeleted final : public ChangeBase {
 public:
  // `services`: what the change runs with.
  ServerProjectDeleted(std::shared_ptr<store::CoreData> cd, DiskItem disk, store::CDProjectReadOnly cdProject,
                       ResolutionPriority priority, const ChangeServices& services);

  const DiskItem disk;
  const store::CDProjectReadOnly cdProject;

  std::string logDescription() const override;
  std::string errorDescription() const override;
  // The status for the error, for the folder and in the row; the folder and the rows stay.
  void recordFailure(const std::exception_ptr& error) noexcept override;
  // The row "Syncing", the folder to the Trash, the rows removed.
  void resolve() override;

 private:

};

}  // namespace tessary
