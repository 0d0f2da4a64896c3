#pragma once

#include <memory>
#include <string>

#include "api/project.h"
#include "store/cd_project_read_only.h"
#include "store/core_data.h"
#include "sync/change_services.h"
#include "sync/changes/change_base.h"
#include "sync/disk_item.h"

namespace tessary {

// A project renamed on the server: the row learns the new name, and the folder follows it when it
// still carries the old server name unchanged, or when its own name is a rename the server has not
// taken yet (the server's name wins; a folder whose name was mapped, made unique or kept locally
// without the permission to rename keeps it). The row takes the new names only once the folder has moved, so a move
// that failed is tried again by the next pass.
class ServerProjectRenamed final : public ChangeBase {
 public:
  // `services`: what the change runs with.
  ServerProjectRenamed(std::shared_ptr<store::CoreData> cd, DiskItem disk, store::CDProjectReadOnly cdProject,
                       Api::Projects::Models::Project project, ResolutionPriority priority,
                       const ChangeServices& services);

  const DiskItem disk;
  // The row, with the previous server name.
  const store::CDProjectReadOnly cdProject;
  // The server's project, with the new name.
  const Api::Projects::Models::Project project;

  std::string logDescription() const override;
  std::string errorDescription() const override;
  // The status for the error, for the folder; in the row too, unless the row owes the server a
  // rename, where it stays "Uploading" so that the next pass moves the folder again.
  void recordFailure(const std::exception_ptr& error) noexcept override;
  // The row "Syncing", the folder moved when it follows the server's name, the row "Synced" with
  // the new names.
  void resolve() override;

 private:
  // Whether the row, as detection loaded it, holds a folder name the server has not taken yet.
  bool localRenameOwed() const;
};

}  // namespace tessary
