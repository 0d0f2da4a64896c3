#pragma once

#include <unistd.h>

#include <QCoreApplication>
#include <QThread>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "accounts/auth.h"
#include "accounts/current_user_access_provider.h"
#include "accounts/fallback_auth_user_agent.h"
#include "accounts/login_attempts.h"
#include "accounts/login_process_coordinator.h"
#include "accounts/user.h"
#include "accounts/user_observer.h"
#include "app/app_delegate.h"
#include "app/login_sheet.h"
#include "app/qt_main_actor.h"
#include "foundation/defaults_suite.h"
#include "foundation/manual_clock.h"
#include "foundation/task_runner.h"
#include "platform/http/curl_http_client.h"
#include "platform/url_opener/url_opener.h"
#include "store/persistent_container.h"
#include "tests/accounts/fake_credentials_store.h"
#include "tests/devservice/raw_http.h"
#include "tests/support/log_capture.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/wait_for.h"
#include "tests/sync/recording_analytics.h"
#include "tests/ui/app_fakes.h"
#include "tools/devservice/dev_service.h"

namespace tessary::test {

// Runs the main thread's events until `condition` holds; false when it did not within the generous
// bound. For work of other threads and processes that the main thread takes part in.
inline bool pumpUntil(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + kGenerousTimeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(2);
  }
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  return true;
}

// The user's browser: asked to open the authorization page, it fetches it from the devservice (which
// redirects at once to the app's callback) on a thread of its own and hands the callback URL to
// `deliver`, as the desktop hands it to the app. Until `deliver` is set it only records the page.
class BrowserStandIn final : public platform::url_opener::UrlOpener {
 public:
  using Deliver = std::function<void(const std::string& callbackUrl)>;

  explicit BrowserStandIn(int port) : port_(port) {}
  ~BrowserStandIn() override {
    for (auto& visit : visits_) visit.join();
  }

  bool open(const std::string& url, ExitHandler onExit) override {
    std::lock_guard lock(mutex_);
    pages_.push_back(url);
    exitHandlers_.push_back(std::move(onExit));
    if (!deliver_) return true;
    visits_.emplace_back([this, url, deliver = deliver_] {
      const std::string origin = "http://127.0.0.1:" + std::to_string(port_);
      if (!url.starts_with(origin + "/authorize?")) {
        ADD_FAILURE() << "not the devservice's authorization page: " << url;
        return;
      }
      const auto page = devservice::test::rawGet(port_, url.substr(origin.size()));
      const auto location = page.headers.find("location");
      if (page.status != 302 || location == page.headers.end()) {
        ADD_FAILURE() << "the authorization page did not redirect: " << page.status;
        return;
      }
      deliver(location->second);
    });
    return true;
  }

  void setDeliver(Deliver deliver) {
    std::lock_guard lock(mutex_);
    deliver_ = std::move(deliver);
  }
  std::vector<std::string> pages() const {
    std::lock_guard lock(mutex_);
    return pages_;
  }
  // Reports that the desktop's opener of the `index`th page ended as `exit`, from a thread of its
  // own as the real opener does.
  void reportExit(std::size_t index, const platform::url_opener::OpenerExit& exit) {
    ExitHandler handler;
    {
      std::lock_guard lock(mutex_);
      handler = exitHandlers_.at(index);
    }
    std::thread([handler, exit] { handler(exit); }).join();
  }

 private:
  const int port_;
  mutable std::mutex mutex_;
  Deliver deliver_;
  std::vector<std::string> pages_;
  std::vector<ExitHandler> exitHandlers_;
  std::vector<std::thread> visits_;
};

// A sign-in's world: the devservice's identity provider and API on 127.0.0.1 with one user who has
// a project with a file and a scrap, a real store file and defaults in a temporary folder, the
// credentials store in memory, and what the app gives the sign-in sheet, over Qt's event loop.
class SignInWorld {
 public:
  static constexpr const char* kUserId = "u1";

  SignInWorld() {
    service.seedUser({kUserId, "User One", "one@example.com", {{"asset_storage", 50}}, {}});
    service.seedProject({.ownerId = kUserId, .projectId = "p1", .name = "Songs"});
    service.seedAsset({.ownerId = kUserId, .projectId = "p1", .filepath = "take.wav", .content = "take one"});
    service.seedAsset({.ownerId = kUserId, .filepath = "notes.txt", .content = "a scrap"});
    service.start();
    config.apiBaseUrl = service.baseUrl();
    config.auth0Domain = "127.0.0.1:" + std::to_string(service.port());
    browser = std::make_unique<BrowserStandIn>(service.port());
    auth = std::make_unique<Auth>(Auth::Platform{config, "com.lumarin.sync", credentialsStore, http, *browser,
                                                 mainActor, taskRunner, clock});
    api = std::make_unique<Api::RequestCore>(config, currentAccess, http);
  }
  ~SignInWorld() {
    FallbackAuthUserAgent::clearCurrent();
    if (auth) auth->webAuth().cancel();
    // Work the sheets started ends before what it uses goes.
    auto idle = std::async(std::launch::async, [this] { taskRunner.waitUntilIdle(); });
    pumpUntil([&] { return idle.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    User::setCurrent(nullptr);
  }

  // The browser hands the callback straight to the sign-in, as the app does with a forwarded URL.
  void browserSignsIn() {
    browser->setDeliver([this](const std::string& url) {
      mainActor.post([this, url] { EXPECT_TRUE(auth->webAuth().resume(url)) << url; });
    });
  }

  std::shared_ptr<LoginProcessCoordinator> makeCoordinator() {
    return std::make_shared<LoginProcessCoordinator>(LoginProcessCoordinator::Dependencies{
        .auth = *auth,
        .api = *api,
        .container = container,
        .analytics = analytics,
        .mainActor = mainActor,
        .appGroup = appGroup,
        .userObserver = userObserver,
        .trash = trash,
        .attempts = attempts,
    });
  }

  app::LoginSheet::Dependencies sheetDependencies(app::SyncControl& sync) {
    return {
        .mainActor = mainActor,
        .taskRunner = taskRunner,
        .sync = sync,
        .attempts = attempts,
        .cancelBrowserSignIn = [this] { auth->webAuth().cancel(); },
        .showMainWindow = [this] { mainWindowShown++; },
        .openSyncFolder =
            [this] {
              if (const auto user = User::current()) openedFolders.push_back(user->syncDirectory());
            },
        .alerts = alerts,
    };
  }

  // The seams of an app delegate that each test chooses; the rest comes from this world.
  struct DelegateSeams {
    app::AlertPresenter& alerts;
    app::DesktopServices& desktop;
    defaults::DefaultsSuite& standardDefaults;
    app::SyncControl& sync;
    app::SupportedVersionsSource& versions;
    app::UserSession& userSession;
    app::BrowserSignIn& browserSignIn;
    app::AppWindowFactory& windows;
    std::function<void()> signOut = {};
  };

  // An app delegate's dependencies over this world's actor, task runner, clock and identity tenant.
  app::AppDelegate::Dependencies delegateDependencies(const DelegateSeams& seams) {
    return {
        .mainActor = mainActor,
        .taskRunner = taskRunner,
        .alerts = seams.alerts,
        .desktop = seams.desktop,
        .clock = clock,
        .dayOf = [](Clock::WallTime) { return CalendarDay{}; },
        .standardDefaults = seams.standardDefaults,
        .sync = seams.sync,
        .appVersion = "1.0",
        .downloadPageUrl = "https://example.com/macos-app-download",
        .auth0Domain = config.auth0Domain,
        .versions = seams.versions,
        .userSession = seams.userSession,
        .browserSignIn = seams.browserSignIn,
        .windows = seams.windows,
        .terminate = [] {},
        .signOut = seams.signOut,
    };
  }

  ScopedLogCapture capture;
  TemporaryFolder temporary;
  devservice::DevService service;
  EnvironmentBasedConfig config = EnvironmentBasedConfig::current();
  ManualClock clock;
  app::QtMainActor mainActor;
  TaskRunner taskRunner{2};
  FakeCredentialsStore credentialsStore;
  platform::http::CurlHttpClient http;
  std::unique_ptr<BrowserStandIn> browser;
  std::unique_ptr<Auth> auth;
  CurrentUserAccessProvider currentAccess;
  std::unique_ptr<Api::RequestCore> api;
  store::PersistentContainer container{temporary.path() / "app-group"};
  defaults::DefaultsSuite appGroup{temporary.path() / "app-group" / "suite.json"};
  UserObserver userObserver;
  TrashFolders trash{temporary.path() / "data/Trash", ::getuid(),
                     [this](const std::filesystem::path&) { return temporary.path(); }};
  LoginAttempts attempts;
  RecordingAnalytics analytics;
  int mainWindowShown = 0;
  std::vector<std::filesystem::path> openedFolders;
  // Alerts the sheets showed.
  RecordingAlerts alerts;
};

}  // namespace tessary::test
