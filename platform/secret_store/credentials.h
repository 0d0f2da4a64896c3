#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace tessary::platform::secret_store {

// The record a sign-in or a renewal yields, kept whole so that it can be stored and renewed later.
// Every token in it is a secret: it goes to the Secret Service and nowhere else.
struct Credentials {
  std::string accessToken;
  std::string tokenType;
  // When the access token stops being valid, in whole seconds.
  std::chrono::sys_seconds expiresAt;
  std::optional<std::string> refreshToken;
  std::optional<std::string> idToken;
  std::optional<std::string> scope;

  bool operator==(const Credentials&) const = default;
};

}  // namespace tessary::platform::secret_store
