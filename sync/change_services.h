#pragma once

#include "api/request_core.h"
#include "platform/analytics/analytics.h"
#include "sync/sync_status_writer.h"
#include "sync/sync_user.h"

namespace tessary {

// What a change works with when it carries itself out: the signed-in user's sync folder, the
// server, the item statuses for the badge extension and usage analytics. Each must outlive the
// changes that hold it.
struct ChangeServices {
  const CurrentUserProvider& users;
  const Api::RequestCore& api;
  SyncStatusWriter& statuses;
  platform::analytics::Analytics& analytics;
};

}  // namespace tessary
