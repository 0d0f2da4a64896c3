#include "accounts/fallback_auth_user_agent.h"

#include <mutex>
#include <utility>

#include "foundation/log.h"

namespace tessary {
namespace {

// FallbackAuthUserAgent::current(): read by the app's URL handler and written by the agents, the
// sign-in sheet and the sign-in client from several threads.
std::mutex currentMutex;
std::shared_ptr<FallbackAuthUserAgent> currentAgent;

std::shared_ptr<FallbackAuthUserAgent> exchangeCurrent(std::shared_ptr<FallbackAuthUserAgent> agent) {
  std::lock_guard lock(currentMutex);
  return std::exchange(currentAgent, std::move(agent));
}

}  // namespace

FallbackAuthUserAgent::FallbackAuthUserAgent(std::string url, Callback callback, Platform platform)
    : url_(std::move(url)), callback_(std::move(callback)), platform_(platform) {}

std::shared_ptr<FallbackAuthUserAgent> FallbackAuthUserAgent::current() {
  std::lock_guard lock(currentMutex);
  return currentAgent;
}

void FallbackAuthUserAgent::clearCurrent() { exchangeCurrent(nullptr); }

void FallbackAuthUserAgent::start() {
  if (exchangeCurrent(nullptr)) platform_.signInClient.cancel();
  exchangeCurrent(shared_from_this());
  const bool handedOver = platform_.urlOpener.open(
      url_, [agent = weak_from_this()](const platform::url_opener::OpenerExit& exit) {
        if (const auto self = agent.lock()) self->openerEnded(exit);
      });
  if (!handedOver) {
    Log::authentication().error("Could not start the program that opens the browser",
                                {{"url", LogContext::url(url_)}});
    finish(identity::WebAuthError::couldNotOpenBrowser());
  }
}

void FallbackAuthUserAgent::openerEnded(const platform::url_opener::OpenerExit& exit) {
  // After the callback, a cancel or a newer sign-in, how the browser ends changes nothing.
  if (exit.succeeded() || current().get() != this) return;
  // Only the page's path: its query carries the sign-in's state and challenge.
  Log::authentication().error("The browser could not be opened for the sign-in",
                              {{"url", LogContext::url(url_)},
                               {"exitStatus", exit.status},
                               {"errorOutput", exit.errorLine}});
  finish(identity::WebAuthError::couldNotOpenBrowser());
}

void FallbackAuthUserAgent::finish(const identity::WebAuthOutcome& outcome) {
  {
    // Only this agent: a newer sign-in may have taken its place already.
    std::lock_guard lock(currentMutex);
    if (currentAgent.get() == this) currentAgent.reset();
  }
  platform_.mainActor.post([callback = callback_, outcome] { callback(outcome); });
}

}  // namespace tessary
