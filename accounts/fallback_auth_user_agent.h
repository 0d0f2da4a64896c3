#pragma once

#include <memory>
#include <string>

#include "accounts/user_agent.h"
#include "accounts/web_auth.h"
#include "foundation/main_actor.h"
#include "platform/url_opener/url_opener.h"

namespace tessary {

// Shows the sign-in page in the user's default browser. The browser's redirect to the app's own
// scheme comes back to the app as an opened URL; the app passes it to the sign-in client while
// FallbackAuthUserAgent::current() holds an agent.
class FallbackAuthUserAgent final : public identity::UserAgent,
                                    public std::enable_shared_from_this<FallbackAuthUserAgent> {
 public:
  // The sign-in client's completion.
  using Callback = identity::WebAuthCompletion;

  // What an agent works with besides its own two fields; each must outlive the agent.
  struct Platform {
    platform::url_opener::UrlOpener& urlOpener;
    MainActor& mainActor;
    identity::WebAuth& signInClient;
  };

  FallbackAuthUserAgent(std::string url, Callback callback, Platform platform);

  const std::string& url() const { return url_; }

  // The browser sign-in that waits for its callback URL, if any.
  static std::shared_ptr<FallbackAuthUserAgent> current();
  // Forgets the waiting browser sign-in (the sign-in sheet's Cancel, which also cancels it on the
  // sign-in client).
  static void clearCurrent();

  // Ends the browser sign-in that waits, if any, makes this agent the current one and opens the
  // page. When no browser can be asked, or the desktop's opener reports later that it failed while
  // this sign-in still waits, the sign-in ends with WebAuthError::couldNotOpenBrowser and the log
  // says why.
  void start() override;
  // Forgets this agent as the current one and calls the callback with the outcome on the main
  // thread, whatever thread this is called on.
  void finish(const identity::WebAuthOutcome& outcome) override;

 private:
  void openerEnded(const platform::url_opener::OpenerExit& exit);

  const std::string url_;
  const Callback callback_;
  Platform platform_;
};

}  // namespace tessary
