#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "accounts/web_auth_error.h"

namespace tessary::identity {

// How a browser sign-in ended for its user agent: no error means the provider sent the user back
// with an authorization code.
using WebAuthOutcome = std::optional<WebAuthError>;
using WebAuthCompletion = std::function<void(const WebAuthOutcome&)>;

// What shows the authorization page to the user, and is told when the sign-in ends.
class UserAgent {
 public:
  virtual ~UserAgent() = default;

  // Shows the page. Called once, by the sign-in client.
  virtual void start() = 0;
  // Called by the sign-in client when the sign-in ended; the agent then passes the outcome to the
  // completion it was made with.
  virtual void finish(const WebAuthOutcome& outcome) = 0;
};

// Makes the user agent for one sign-in from the authorization URL and the client's completion.
using UserAgentProvider =
    std::function<std::shared_ptr<UserAgent>(const std::string& url, WebAuthCompletion completion)>;

}  // namespace tessary::identity
