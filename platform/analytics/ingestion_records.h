#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "platform/analytics/analytics.h"

namespace tessary::platform::analytics {

// Who the records are about. Before identify only this installation's random device id is known;
// the service then files events under "$device:<device id>" and joins them to the user once an
// event carries both ids.
struct Identity {
  std::string deviceId;
  std::optional<std::string> userId;

  std::string distinctId() const;
};

// A random UUID (version 4) in its usual text form.
std::string newDeviceId();

// One event for the /track endpoint. The fields the service reads (token, ids, time in
// milliseconds) take precedence over properties of the same name.
nlohmann::json trackRecord(std::string_view token, const Identity& identity, const std::string& event,
                           const Properties& properties, std::chrono::system_clock::time_point time);

// One profile update for the /engage endpoint that sets the given properties.
nlohmann::json peopleSetRecord(std::string_view token, const Identity& identity,
                               const Properties& properties);

}  // namespace tessary::platform::analytics
