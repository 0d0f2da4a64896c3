#pragma once

#include <memory>
#include <string>
#include <vector>

#include "store/cd_asset_read_only.h"
#include "store/cd_project_read_only.h"
#include "store/core_data.h"
#include "sync/change_services.h"
#include "sync/changes/change_base.h"
#include "sync/disk_item.h"

namespace tessary {

// A folder of a hidden project's name that the user made again: the hiding ends and the project
// syncs both ways again. The row takes the new folder's file number and leaves "Hidden"; the rows of
// the project's files that the folder lacks lose their file numbers, so that those files are
// downloaded, in this pass and, should a download fail, in later ones, and never taken for files the
// user deleted. The folder's other files follow the usual rules in their own changes.
class HiddenProjectFolderMade final : public ChangeBase {
 public:
  // `services`: what the change runs with.
  HiddenProjectFolderMade(std::shared_ptr<store::CoreData> cd, DiskItem disk, store::CDProjectReadOnly cdProject,
                          ResolutionPriority priority, const ChangeServices& services);

  // The folder made again.
  const DiskItem disk;
  // The hidden project's row.
  const store::CDProjectReadOnly cdProject;

  // Notes a row of a file of the project that the folder lacks and the server has; detection calls
  // it before the change runs.
  void bringBack(store::CDAssetReadOnly row);

  std::string logDescription() const override;
  std::string errorDescription() const override;
  // The status for the error, for the folder; the row stays "Hidden", so the next pass ends the
  // hiding again.
  void recordFailure(const std::exception_ptr& error) noexcept override;
  // The lacking files' rows without file numbers, then the project's row "Synced" with the folder's
  // file number, and the folder "Synced".
  void resolve() override;

 private:
  std::vector<store::CDAssetReadOnly> lacking_;
};

}  // namespace tessary
