#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace tessary::Api {

// Where the request core gets the signed-in user's bearer token. The accounts module implements
// it over the current user; tests hand in their own. Called from any number of threads at once.
class AccessProvider {
 public:
  virtual ~AccessProvider() = default;

  // The current user's access token, renewed first when it expires within `minimumValidity` or
  // has expired. No value when nobody is signed in. A failed renewal throws its own error.
  virtual std::optional<std::string> currentAccessToken(std::chrono::seconds minimumValidity) = 0;
};

}  // namespace tessary::Api
