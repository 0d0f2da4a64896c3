#pragma once

#include <memory>
#include <string>

#include "store/cd_asset_read_only.h"
#include "store/core_data.h"
#include "sync/change_services.h"
#include "sync/changes/change_base.h"
#include "sync/disk_item.h"

namespace tessary {

// A file with a row whose asset the server no longer lists: the file goes from the sync folder to
// the desktop's Trash, where the user can still restore it, and its row from the store. Where its
// file system offers no Trash the file is kept, and the change fails with the reason.
class ServerFileDeleted final : public ChangeBase {
 public:
  ServerFileDeleted(std::shared_ptr<store::CoreData> cd, DiskItem disk, store::CDAssetReadOnly cdAsset,
                    ResolutionPriority priority, const ChangeServices& services);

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

 private:
  // Runs `configure` on the row after the store log line that every row update gets.
  void updateRow(const store::CoreData::Configure<store::CDAsset>& configure);

};

}  // namespace tessary
