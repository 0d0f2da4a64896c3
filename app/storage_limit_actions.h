#pragma once

#include <functional>

#include "app/session_actions.h"
#include "app/sync_control.h"
#include "foundation/main_actor.h"
#include "sync/storage_limit_alert.h"

namespace tessary::app {

// What the storage-limit alert's two buttons do in the app.
class StorageLimitActions final : public StorageLimitAlertActions {
 public:
  // Each must outlive the actions. `showMainWindow` runs on the main thread.
  StorageLimitActions(MainActor& mainActor, SessionActions& session, SyncControl& sync,
                      std::function<void()> showMainWindow);

  void openPlanSelection() override;
  // Pauses without waiting: the running pass is the one that shows the alert.
  void pauseSyncingAndShowMainWindow() override;

 private:
  MainActor& mainActor_;
  SessionActions& session_;
  SyncControl& sync_;
  std::function<void()> showMainWindow_;
};

}  // namespace tessary::app
