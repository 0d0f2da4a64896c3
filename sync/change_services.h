#pragma once

#include "api/request_core.h"
#include "platform/analytics/analytics.h"
#include "sync/confirmation_status.h"
#include "sync/storage_limit_alert.h"
#include "sync/sync_status_writer.h"
#include "sync/sync_user.h"

namespace tessary {

// What the changes of a pass work with beyond their store object: the signed-in user's sync
// folder, the server, the item statuses for the badges, usage analytics, the storage-limit alert
// and the record of the user's answers about local deletions. Each must outlive the changes that
// hold it.
struct ChangeServices {
  const CurrentUserProvider& users;
  const Api::RequestCore& api;
  SyncStatusWriter& statuses;
  platform::analytics::Analytics& analytics;
  StorageLimitAlert& storageLimitAlert;
  ConfirmationStatus& confirmations;
};

}  // namespace tessary
