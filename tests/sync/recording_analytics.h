#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/analytics/analytics.h"

namespace tessary::test {

// Keeps every tracked event, identified user and profile update, in order, for a test to read.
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
    calls_.push_back("track " + event);
  }
  void identify(const std::string& distinctId) noexcept override {
    std::lock_guard lock(mutex_);
    calls_.push_back("identify " + distinctId);
  }
  void setPeopleProperties(const platform::analytics::Properties& properties) noexcept override {
    std::lock_guard lock(mutex_);
    peopleProperties_.push_back(properties);
    calls_.push_back("setPeopleProperties");
  }

  std::vector<Event> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<platform::analytics::Properties> peopleProperties() const {
    std::lock_guard lock(mutex_);
    return peopleProperties_;
  }
  // Every call in order: "identify <id>", "setPeopleProperties", "track <event>".
  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Event> events_;
  std::vector<platform::analytics::Properties> peopleProperties_;
  std::vector<std::string> calls_;
};

}  // namespace tessary::test
