// tessary-e2e-sign-in: signs a user in the way the sign-in sheet does, without its window, so that
// the real app started afterwards in the same environment restores that user at launch.
//
// It runs the app's own staged sign-in (LoginProcessCoordinator) against the devservice the build
// points at: the browser is stood in for by following the authorization page's redirect to the
// app's callback, the sync folder chosen is "$HOME/Tessary", and finalizing the sign-in writes
// exactly what the app's sheet leaves behind: the user-info row with the folder bookmark, the
// credentials in the Secret Service and "selectedDirPath" in the app-group defaults.
//
// Usage: tessary-e2e-sign-in   (HOME, the XDG folders and the session bus come from the environment)
#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <iostream>
#include <mutex>
#include <string>

#include "accounts/auth.h"
#include "accounts/current_user_access_provider.h"
#include "accounts/login_process_coordinator.h"
#include "accounts/user.h"
#include "accounts/user_observer.h"
#include "api/request_core.h"
#include "foundation/app_group_defaults.h"
#include "foundation/build_settings.h"
#include "foundation/clock.h"
#include "foundation/environment_based_config.h"
#include "foundation/event_loop_main_actor.h"
#include "foundation/task_runner.h"
#include "platform/analytics/analytics.h"
#include "platform/http/curl_http_client.h"
#include "platform/secret_store/secret_service_credentials_store.h"
#include "platform/url_opener/url_opener.h"
#include "store/persistent_container.h"

namespace {

using namespace std::chrono_literals;
using tessary::LoginProcessCoordinator;

constexpr std::chrono::seconds kBound{60};

// Keeps the address the sign-in asks the browser to open.
class AddressKeeper final : public tessary::platform::url_opener::UrlOpener {
 public:
  bool open(const std::string& url, ExitHandler) override {
    std::lock_guard lock(mutex_);
    url_ = url;
    return true;
  }
  std::string url() const {
    std::lock_guard lock(mutex_);
    return url_;
  }

 private:
  mutable std::mutex mutex_;
  std::string url_;
};

// The sign-in reports to analytics; nothing here is sent anywhere.
class NoAnalytics final : public tessary::platform::analytics::Analytics {
 public:
  void track(const std::string&, const tessary::platform::analytics::Properties&) noexcept override {}
  void identify(const std::string&) noexcept override {}
  void setPeopleProperties(const tessary::platform::analytics::Properties&) noexcept override {}
};

// The browser's part: the devservice's authorization page redirects at once to the callback.
std::string callbackFor(const std::string& authorizeUrl, const std::string& origin) {
  httplib::Client client(origin);
  client.set_follow_location(false);
  const auto answer = client.Get(authorizeUrl.substr(origin.size()));
  if (!answer || answer->status != 302 || !answer->has_header("Location")) {
    throw std::runtime_error("the authorization page did not redirect to the app");
  }
  return answer->get_header_value("Location");
}

template <typename Step>
void runStep(tessary::EventLoopMainActor& mainActor, LoginProcessCoordinator& coordinator,
             LoginProcessCoordinator::Stage expected, Step step) {
  auto running = std::async(std::launch::async, step);
  const bool ended = mainActor.runUntil(
      [&] { return running.wait_for(0s) == std::future_status::ready && coordinator.stage() == expected; }, kBound);
  running.get();
  if (!ended) throw std::runtime_error("a sign-in step did not reach its stage");
}

}  // namespace

int main() try {
  using namespace tessary;
  const char* home = std::getenv("HOME");
  if (!home) throw std::runtime_error("HOME is not set");
  const auto& config = EnvironmentBasedConfig::current();

  EventLoopMainActor mainActor;
  TaskRunner taskRunner{1};
  platform::secret_store::SecretServiceCredentialsStore credentials{build::kBundleId};
  platform::http::CurlHttpClient http;
  AddressKeeper browser;
  Auth auth{{config, build::kBundleId, credentials, http, browser, mainActor, taskRunner, Clock::system()}};
  CurrentUserAccessProvider nobody;
  const Api::RequestCore api{config, nobody, http};
  NoAnalytics analytics;
  LoginAttempts attempts;
  const auto trash = TrashFolders::fromEnvironment();

  LoginProcessCoordinator coordinator({
      .auth = auth,
      .api = api,
      .container = store::sharedContainer().persistentContainer(),
      .analytics = analytics,
      .mainActor = mainActor,
      .appGroup = appGroupDefaults(),
      .userObserver = UserObserver::shared(),
      .trash = trash,
      .attempts = attempts,
  });

  auto login = std::async(std::launch::async, [&] { coordinator.startLogin(); });
  if (!mainActor.runUntil([&] { return !browser.url().empty(); }, kBound)) {
    throw std::runtime_error("the sign-in opened no page");
  }
  if (!auth.webAuth().resume(callbackFor(browser.url(), config.apiBaseUrl))) {
    throw std::runtime_error("the sign-in refused the callback");
  }
  const bool signedIn = mainActor.runUntil(
      [&] {
        return login.wait_for(0s) == std::future_status::ready &&
               coordinator.stage() != LoginProcessCoordinator::Stage::notStarted;
      },
      kBound);
  login.get();
  if (!signedIn) throw std::runtime_error("the sign-in did not end");

  if (coordinator.stage() == LoginProcessCoordinator::Stage::waitingForDirectory) {
    runStep(mainActor, coordinator, LoginProcessCoordinator::Stage::hasDirectory,
            [&] { coordinator.setSyncDirectory(std::filesystem::path(home) / "Tessary"); });
  }
  runStep(mainActor, coordinator, LoginProcessCoordinator::Stage::complete, [&] { coordinator.finalizeLogin(); });
  std::cout << "signed in: " << coordinator.syncDirectory()->string() << std::endl;
  User::setCurrent(nullptr);
  return 0;
} catch (const std::exception& error) {
  std::cerr << "tessary-e2e-sign-in: " << error.what() << std::endl;
  return 1;
}
