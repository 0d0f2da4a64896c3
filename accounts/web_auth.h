#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "accounts/authentication_client.h"
#include "accounts/user_agent.h"

namespace tessary::identity {

// Browser sign-in with the authorization-code flow: the authorization request with a PKCE
// challenge (S256) and a random state, the callback that the desktop hands back to the app, and the
// code exchange. One sign-in is pending at a time; a newer one ends the one before.
class WebAuth {
 public:
  // `client` must outlive this.
  explicit WebAuth(const AuthenticationClient& client);

  // The authorization URL for one sign-in. Exposed for checking what the request carries.
  std::string authorizeUrl(const std::string& scope, const std::map<std::string, std::string>& parameters,
                           const std::string& state, const std::string& codeChallenge) const;

  // Signs in: makes the user agent through `provider`, starts it and blocks until the sign-in ends,
  // then exchanges the code for credentials. Never call it on the thread that runs the user agent's
  // completions (the main thread), which it waits for. Throws WebAuthError (cancelled, refused, ...)
  // and the token endpoint's errors.
  platform::secret_store::Credentials start(const std::string& scope,
                                            const std::map<std::string, std::string>& parameters,
                                            const UserAgentProvider& provider);

  // Hands the pending sign-in the URL that the provider redirected the browser to. False, and the
  // sign-in goes on waiting, when none is pending or the URL is not its callback: another address,
  // or a state other than the one this sign-in sent (a forged or stale callback).
  bool resume(const std::string& callbackUrl);

  // Ends the pending sign-in, and one whose user agent is still starting, with
  // WebAuthError::userCancelled. A cancel made by that starting agent itself ends only the sign-in
  // before it.
  void cancel();

 private:
  struct Transaction;

  const AuthenticationClient& client_;

  std::mutex mutex_;
  // The sign-in whose user agent is being started. It can already take its callback, but a cancel
  // from that agent's start is meant for the sign-in before it, which is still pending then.
  std::shared_ptr<Transaction> starting_;
  // The thread that starts starting_'s agent.
  std::thread::id startingThread_;
  std::shared_ptr<Transaction> pending_;
};

}  // namespace tessary::identity
