#include "sync/detection/slice_context.h"

#include "foundation/sync_status.h"

namespace tessary {

void SliceContext::reportInStep(const DiskItem& item) const {
  statuses.writeSyncStatus(item, SyncStatus::inSync);
}

void SliceContext::reportHeld(const DiskItem& item) const {
  statuses.writeSyncStatus(item, SyncStatus::failed);
}

}  // namespace tessary
