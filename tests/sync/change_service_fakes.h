#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/analytics/analytics.h"
#include "sync/modal_alert_runner.h"
#include "sync/storage_limit_alert.h"

namespace tessary::test {

class RecordingAnalytics final : public platform::analytics::Analytics {
 public:
  void track(const std::string& event, const platform::analytics::Properties& properties) noexcept override {
    events.emplace_back(event, properties);
  }
  void identify(const std::string&) noexcept override {}
  void setPeopleProperties(const platform::analytics::Properties&) noexcept override {}

  std::vector<std::pair<std::string, platform::analytics::Properties>> events;
};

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
