#pragma once

#include <memory>
#include <string>

#include "store/cd_project_read_only.h"
#include "store/core_data.h"
#include "sync/change_services.h"
#include "sync/diff.h"
#include "sync/disk_item.h"

namespace tessary {

// A project folder renamed on disk: the new name goes to the server when the user may rename the
// project there, else it is kept locally only. The row learns the new folder name only once that
// is done, so a rename the server refused is sent again by the next pass.
class LocalProjectRenamed final : public Diff {
 public:
  // The permission a project row must list for its project to be renamed on the server.
  static constexpr const char* kRenamePermission = "settings.edit";

  // `services`: what the change runs with; none where changes are only detected, never run (its
  // actions then throw DiffError::actionNotImplemented).
  LocalProjectRenamed(std::shared_ptr<store::CoreData> cd, DiskItem disk, store::CDProjectReadOnly cdProject,
                      ResolutionPriority priority, const ChangeServices* services = nullptr);

  const std::shared_ptr<store::CoreData> cd;
  // The folder under its new name.
  const DiskItem disk;
  // The row, still with the old folder name.
  const store::CDProjectReadOnly cdProject;

  std::string logDescription() const override;
  std::string errorDescription() const override;
  // Resolves unless the row's permissions leave out kRenamePermission; a row without permissions
  // resolves.
  ResolutionAction checkAllowed() noexcept override;
  // Keeps the new folder name in the row without telling the server.
  void handleNotPermitted() override;
  // The status for the error, for the folder and in the row.
  void recordFailure(const std::exception_ptr& error) noexcept override;
  // The row "Uploading", the server rename, the row "Synced" with both new names.
  void resolve() override;
  ResolutionPriority priority() const override { return priority_; }

 private:
  const ChangeServices& services() const;

  const ResolutionPriority priority_;
  const ChangeServices* const services_;
};

}  // namespace tessary
