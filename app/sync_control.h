#pragma once

#include "sync/sync_reason.h"
#include "sync/sync_requester.h"

namespace tessary::app {

// What the app's menu, windows and delegate ask of the sync supervisor.
class SyncControl {
 public:
  virtual ~SyncControl() = default;

  virtual void start() = 0;
  // With `waitForSync`, blocks until a running pass ended; never so on the main thread.
  virtual void pause(bool waitForSync) = 0;
  virtual void requestSync(SyncReason reason) = 0;
};

// The process-wide supervisor, found when first asked, so that what it needs can be made first.
class SharedSupervisorControl final : public SyncControl, public SyncRequester {
 public:
  void start() override;
  void pause(bool waitForSync) override;
  void requestSync(SyncReason reason) override;
};

}  // namespace tessary::app
