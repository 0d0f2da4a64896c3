#pragma once

#include <memory>

#include "api/request_core.h"
#include "foundation/clock.h"
#include "foundation/direct_file_flusher.h"
#include "platform/analytics/analytics.h"
#include "sync/asset_name_claims.h"
#include "sync/confirmation_status.h"
#include "sync/storage_limit_alert.h"
#include "sync/sync_status_writer.h"
#include "sync/sync_user.h"

namespace tessary {

// What the changes of a pass work with beyond their store object: the signed-in user's sync
// folder, the server, the item statuses for the badges, usage analytics, the storage-limit alert
// and the record of the user's answers about local deletions, the clock that downloads stamp their
// rows with, the names that changes running side by side have picked for their files and the
// flushes of their downloads.
// Each must outlive the changes that hold it.
struct ChangeServices {
  const CurrentUserProvider& users;
  const Api::RequestCore& api;
  SyncStatusWriter& statuses;
  platform::analytics::Analytics& analytics;
  StorageLimitAlert& storageLimitAlert;
  ConfirmationStatus& confirmations;
  Clock& clock;
  // Shared by every change made with these services, so downloads into one folder never pick the
  // same free name.
  std::shared_ptr<AssetNameClaims> assetNameClaims = std::make_shared<AssetNameClaims>();
  // Where downloads flush their files: each on its own thread, side by side.
  std::shared_ptr<FileFlusher> fileFlushes = std::make_shared<DirectFileFlusher>();
};

}  // namespace tessary
