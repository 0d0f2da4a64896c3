#include "sync/storage_limit_alert.h"

namespace tessary {

StorageLimitAlert::StorageLimitAlert(Clock& clock, ModalAlertRunner& alerts, StorageLimitAlertActions& actions)
    : clock_(clock), alerts_(alerts), actions_(actions) {}

bool StorageLimitAlert::takeTurn() {
  const std::lock_guard lock(mutex_);
  const auto now = clock_.monotonicNow();
  if (nextAlertTime_ && *nextAlertTime_ >= now) return false;
  // Moved on before the alert is shown, so requests while it is open are dropped too.
  nextAlertTime_ = now + kMinimumInterval;
  return true;
}

void StorageLimitAlert::show() {
  if (!takeTurn()) return;
  const int response = alerts_.runModalFromTask({kMessageText, kInformativeText, {kUpgradeButton, kPauseButton}});
  if (response == ModalAlertRunner::kFirstButtonResponse) {
    actions_.openPlanSelection();
  } else if (response == ModalAlertRunner::kSecondButtonResponse) {
    actions_.pauseSyncingAndShowMainWindow();
  }
}

}  // namespace tessary
