#include "app/browser_sign_in.h"

#include "accounts/fallback_auth_user_agent.h"

namespace tessary::app {

bool WebBrowserSignIn::isWaiting() { return FallbackAuthUserAgent::current() != nullptr; }

// A callback that is not the waiting sign-in's is refused by the web flow, which goes on waiting.
void WebBrowserSignIn::resume(const std::string& callbackUrl) { webAuth_.resume(callbackUrl); }

}  // namespace tessary::app
