#pragma once

#include "sync/sync_reason.h"

namespace tessary {

// Asks for a sync pass; the supervisor is the one that runs them.
class SyncRequester {
 public:
  virtual ~SyncRequester() = default;

  // Returns at once; a paused supervisor drops the request.
  virtual void requestSync(SyncReason reason) = 0;
};

}  // namespace tessary
