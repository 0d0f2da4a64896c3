#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/analytics/analytics.h"

namespace tessary::test {

// Keeps every tracked event, in order, for a test to read.
class RecordingAnalytics final : public platform::analytics::Analytics {
 public:
  struct Event {
    std::string name;
    platform::analytics::Properties properties;
    bool operator==(const Event&) const = default;
  };

  void track(const std::string& event, const platform::analytics::Properties& properties) noexcept override {
    std::lock_guard lock(mutex_);
    events_.push_back({event, properties});
  }
  void identify(const std::string&) noexcept override {}
  void setPeopleProperties(const platform::analytics::Properties&) noexcept override {}

  std::vector<Event> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Event> events_;
};

}  // namespace tessary::test
