#include "app/storage_limit_actions.h"

#include <utility>

namespace tessary::app {

StorageLimitActions::StorageLimitActions(MainActor& mainActor, SessionActions& session, SyncControl& sync,
                                         std::function<void()> showMainWindow)
    : mainActor_(mainActor), session_(session), sync_(sync), showMainWindow_(std::move(showMainWindow)) {}

void StorageLimitActions::openPlanSelection() {
  mainActor_.invoke([this] { session_.openPlanSelection(); });
}

void StorageLimitActions::pauseSyncingAndShowMainWindow() {
  sync_.pause(false);
  mainActor_.post([show = showMainWindow_] { show(); });
}

}  // namespace tessary::app
