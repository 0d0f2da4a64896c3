#pragma once

#include <mutex>
#include <optional>

#include "foundation/clock.h"
#include "sync/modal_alert_runner.h"

namespace tessary {

// What the storage-limit alert's buttons start; the app implements it.
class StorageLimitAlertActions {
 public:
  virtual ~StorageLimitAlertActions() = default;

  // Opens the service's plan-selection page.
  virtual void openPlanSelection() = 0;
  // Pauses syncing without waiting for the running pass (the one showing the alert), then shows
  // the main window.
  virtual void pauseSyncingAndShowMainWindow() = 0;
};

// Tells the user that an upload failed because the account's storage is full. The process has one:
// it shows the alert at most once every four hours and drops the requests in between, so a pass
// with many refused uploads does not stack alerts.
class StorageLimitAlert {
 public:
  static constexpr Clock::Duration kMinimumInterval = std::chrono::seconds(14400);
  static constexpr const char* kMessageText = "You have exceeded your storage limit.";
  static constexpr const char* kInformativeText =
      "Some files were not uploaded. You can upgrade to increase your storage or pause syncing to prevent "
      "additional upload attempts.";
  static constexpr const char* kUpgradeButton = "Upgrade";
  static constexpr const char* kPauseButton = "Pause syncing";

  // Each must outlive the alert.
  StorageLimitAlert(Clock& clock, ModalAlertRunner& alerts, StorageLimitAlertActions& actions);

  // Shows the alert when it is due and blocks until the user answered and the answer's action
  // started; returns at once when it is not due. Off the main thread only.
  void show();

 private:
  // Whether the alert is due; when it is, moves the next due time four hours on.
  bool takeTurn();

  Clock& clock_;
  ModalAlertRunner& alerts_;
  StorageLimitAlertActions& actions_;
  std::mutex mutex_;
  // None until the first alert of the process, which is always due.
  std::optional<Clock::Instant> nextAlertTime_;
};

}  // namespace tessary
