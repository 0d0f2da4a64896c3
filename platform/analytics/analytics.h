#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <string>

namespace tessary::platform::analytics {

// An event's or a profile's properties: text, numbers, Booleans or null by name.
using Properties = std::map<std::string, nlohmann::json>;

// The usage-analytics client as its callers see it. Calls return at once and never throw; what
// they record is sent later, in the background, or lost when the service cannot be reached.
class Analytics {
 public:
  virtual ~Analytics() = default;

  virtual void track(const std::string& event, const Properties& properties) noexcept = 0;
  // From now on, events and profile updates belong to the user with this id.
  virtual void identify(const std::string& distinctId) noexcept = 0;
  // Sets properties of the current user's profile ("$name", "$email", ...).
  virtual void setPeopleProperties(const Properties& properties) noexcept = 0;
};

}  // namespace tessary::platform::analytics
