#include "sync/detection/slice_context.h"

#include "foundation/sync_status.h"

namespace tessary {

void SliceContext::reportInStep(const DiskItem& item) const {
  statuses.writeSyncStatus(item.url(), SyncStatus::inSync);
}

void SliceContext::reportHeld(const DiskItem& item) const {
  statuses.writeSyncStatus(item.url(), SyncStatus::failed);
}

}  // namespace tessary
