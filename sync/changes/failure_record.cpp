#include "sync/changes/failure_record.h"

#include "sync/sync_status_for_error.h"

namespace tessary {

SyncStatus recordFailedStatus(const ChangeServices& services, const std::optional<std::filesystem::path>& item,
                              const std::exception_ptr& error,
                              const std::function<void(const std::string& rawStatus)>& writeRowStatus) noexcept {
  const SyncStatus status = syncStatusForError(error);
  try {
    if (item) services.statuses.writeSyncStatus(*item, status);
    writeRowStatus(std::string(status.rawValue()));
  } catch (...) {
    // Out of memory for a path or a text: the next pass meets the item again.
  }
  return status;
}

void alertWhenOverStorageLimit(const ChangeServices& services, SyncStatus status) noexcept {
  if (status != SyncStatus::failedOverStorageLimit) return;
  try {
    services.storageLimitAlert.show();
  } catch (...) {
    // The alert is a courtesy; the failure is already recorded.
  }
}

}  // namespace tessary
