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
  // has expired. No value when nobody is signed in. A failed renewal throws its own error, and
  // SignInRequiredError when only a new sign-in helps.
  virtual std::optional<std::string> currentAccessToken(std::chrono::seconds minimumValidity) = 0;

  // The token to send in place of `rejectedToken`, which the service refused. While the current
  // token is still that one it is renewed, however long it would stay valid; callers that ask at
  // the same time share one renewal. When it was replaced meanwhile, the current token is given
  // without another renewal (renewed only when it expires within `minimumValidity`). No value when
  // nobody is signed in. A failed renewal throws as currentAccessToken does.
  virtual std::optional<std::string> replaceRejectedToken(const std::string& rejectedToken,
                                                          std::chrono::seconds minimumValidity) = 0;
};

}  // namespace tessary::Api
