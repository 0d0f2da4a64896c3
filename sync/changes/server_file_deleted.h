#pragma once

#include <memory>
#include <string>

#include "store/cd_asset_read_only.h"
#include "store/core_data.h"
#include "sync/change_services.h"
#include "sync/diff.h"
#include "sync/disk_item.h"

namespace tessary {

// A file with a row whose asset the server no longer lists: the file goes from the sync folder to
// the desktop's Trash, where the user can still restore it, and its row from the store. Where its
// file system offers no Trash the file is kept, and the change fails with the reason.
class ServerFileDeleted final : public Diff {
 public:
  ServerFileDeleted(std::shared_ptr<store::CoreData> cd, DiskItem disk, store::CDAssetReadOnly cdAsset,
                    ResolutionPriority priority, const ChangeServices* services = nullptr);

  const std::shared_ptr<store::CoreData> cd;
  const DiskItem disk;
  const store::CDAssetReadOnly cdAsset;

  std::string logDescription() const override;
  std::string errorDescription() const override;
  // Writes the error's status into the row and for the file; the row stays, so the next pass
  // tries again.
  void recordFailure(const std::exception_ptr& error) noexcept override;
  // The row "Syncing", the file to the Trash (platform::trash::TrashError when it cannot go
  // there), then the row deleted.
  void resolve() override;
  ResolutionPriority priority() const override { return priority_; }

 private:
  // Runs `configure` on the row after the store log line that every row update gets.
  void updateRow(const store::CoreData::Configure<store::CDAsset>& configure);
  // What the change runs with; without it the actions fail as not implemented.
  const ChangeServices& services() const;

  const ResolutionPriority priority_;
  const ChangeServices* const services_;
};

}  // namespace tessary
