#pragma once

#include <string>
#include <utility>
#include <vector>

#include "sync/modal_alert_runner.h"
#include "sync/storage_limit_alert.h"
#include "tests/sync/recording_analytics.h"

namespace tessary::test {

// Answers every alert with `response` and keeps what it was asked to show.
class RecordingAlertRunner final : public ModalAlertRunner {
 public:
  int runModalFromTask(const ModalAlert& alert) override {
    shown.push_back(alert);
    return response;
  }

  int response = kSecondButtonResponse;
  std::vector<ModalAlert> shown;
};

class RecordingAlertActions final : public StorageLimitAlertActions {
 public:
  void openPlanSelection() override { actions.push_back("plan selection"); }
  void pauseSyncingAndShowMainWindow() override { actions.push_back("pause"); }

  std::vector<std::string> actions;
};

}  // namespace tessary::test
