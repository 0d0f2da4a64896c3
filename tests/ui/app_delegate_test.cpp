#include "app/app_delegate.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QThread>
#include <QWidget>
#include <atomic>
#include <future>
#include <optional>
#include <stdexcept>

#include "app/qt_main_actor.h"
#include "foundation/manual_clock.h"
#include "tests/support/log_capture.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/wait_for.h"
#include "tests/ui/app_fakes.h"

namespace tessary::test {
namespace {

using Support = Api::NativeSupport::Models::Support;
using app::AppDelegate;

constexpr const char* kDownloadPage = "https://example.com/macos-app-download";
constexpr const char* kUnsupported = "This version of Tessary for Mac is no longer supported";
constexpr const char* kNewer = "There is a newer version of Tessary for Mac available";

// The day of a moment in UTC, so that the tests do not depend on the machine's time zone.
CalendarDay utcDay(Clock::WallTime time) {
  const auto days = std::chrono::floor<std::chrono::days>(time);
  const std::chrono::year_month_day date(days);
  return {static_cast<int>(date.year()), static_cast<int>(static_cast<unsigned>(date.month())),
          static_cast<int>(static_cast<unsigned>(date.day()))};
}

// The fixture plays what the delegate asks of others: the service's supported versions, the stored
// session, the browser sign-in and the window maker; each call is recorded in its fields.
class AppDelegateTest : public ::testing::Test,
                        public app::SupportedVersionsSource,
                        public app::UserSession,
                        public app::BrowserSignIn,
                        public app::AppWindowFactory {
 protected:
  std::unique_ptr<AppDelegate> makeDelegate(const std::string& appVersion = "1.9") {
    return std::make_unique<AppDelegate>(AppDelegate::Dependencies{
        .mainActor = mainActor,
        .taskRunner = taskRunner,
        .alerts = alerts,
        .desktop = desktop,
        .clock = clock,
        .dayOf = utcDay,
        .standardDefaults = defaults,
        .sync = sync,
        .appVersion = appVersion,
        .downloadPageUrl = kDownloadPage,
        .auth0Domain = "login.example.com",
        .versions = *this,
        .userSession = *this,
        .browserSignIn = *this,
        .windows = *this,
        .terminate = [this] { ++terminations; },
    });
  }

  Support supportedVersions() override {
    ++versionRequests;
    if (!support) throw std::runtime_error("offline");
    return *support;
  }
  std::shared_ptr<User> restoreUser(std::chrono::seconds minimumValidity) override {
    restoreValidity = minimumValidity;
    restoreWaiting = true;
    if (restoreGate.valid()) restoreGate.wait();
    if (!restoreSucceeds) throw std::runtime_error("no credentials");
    return nullptr;  // the delegate hands it on without looking into it
  }
  void makeCurrent(std::shared_ptr<User>) override {
    madeCurrentOnMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    syncSteps.push_back("make current");
    madeCurrent = true;
  }
  void refreshStorage() override { ++(madeCurrent ? refreshesWithUser : refreshesWithoutUser); }
  bool isWaiting() override { return signInWaiting; }
  void resume(const std::string& url) override { resumed.push_back(url); }
  std::unique_ptr<QWidget> makeMainWindow() override { return std::make_unique<QWidget>(); }
  std::unique_ptr<QWidget> makeWelcomeWindow() override {
    ++welcomeWindowsMade;
    return std::make_unique<QWidget>();
  }

  void TearDown() override { taskRunner.waitUntilIdle(); }

  TemporaryFolder temporary;
  defaults::DefaultsSuite defaults{temporary.path() / "standard.json"};
  ManualClock clock;
  app::QtMainActor mainActor;
  // Several workers, as the app has: the restore holds one while others run.
  TaskRunner taskRunner{2};
  RecordingAlerts alerts;
  RecordingDesktop desktop;
  std::vector<std::string> syncSteps;
  RecordingSyncControl sync{syncSteps};
  std::optional<Support> support;
  bool restoreSucceeds = false;
  std::atomic<bool> madeCurrent = false;
  std::atomic<bool> madeCurrentOnMainThread = false;
  // When valid, the restore waits for it before it reads the stored credentials.
  std::shared_future<void> restoreGate;
  // Set when the restore reads the stored credentials.
  std::atomic<bool> restoreWaiting = false;
  // The validity the restore asked of the stored access.
  std::optional<std::chrono::seconds> restoreValidity;
  std::atomic<int> refreshesWithUser = 0;
  std::atomic<int> refreshesWithoutUser = 0;
  int versionRequests = 0;
  bool signInWaiting = false;
  std::vector<std::string> resumed;
  int terminations = 0;
  int welcomeWindowsMade = 0;
};

TEST_F(AppDelegateTest, versionAlertsFollowTheNumericOrderOfVersions) {
  struct Case {
    const char* appVersion;
    const char* oldestSupported;
    std::optional<std::string> latestReleased;
    std::optional<std::string> skipped;
    const char* expectedAlert;  // nullptr: none
  };
  const Case cases[] = {
      {"1.9", "1.10", std::nullopt, std::nullopt, kUnsupported},
      {"1.9", "1.10", "2.0", std::nullopt, kUnsupported},
      {"1.10", "1.9", std::nullopt, std::nullopt, nullptr},
      {"1.9", "1.9", "1.9", std::nullopt, nullptr},
      {"1.9", "1.0", "1.10", std::nullopt, kNewer},
      {"1.10", "1.0", "1.9", std::nullopt, nullptr},
      {"2.0", "1.0", "2.0.1", std::nullopt, kNewer},
      {"1.9", "1.0", "1.10", "1.10", nullptr},
      {"1.9", "1.0", "1.11", "1.10", kNewer},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.appVersion) + " oldest " + c.oldestSupported + " latest " +
                 c.latestReleased.value_or("none"));
    defaults.removeAll();
    if (c.skipped) defaults.set(AppDelegate::kLastHiddenVersionNotificationKey, {*c.skipped});
    alerts.shown.clear();
    support = Support{{c.oldestSupported, c.latestReleased}};
    makeDelegate(c.appVersion)->checkAppVersion();
    if (c.expectedAlert == nullptr) {
      EXPECT_TRUE(alerts.shown.empty());
    } else {
      ASSERT_EQ(alerts.shown.size(), 1u);
      EXPECT_EQ(alerts.shown[0].alert.messageText, c.expectedAlert);
      EXPECT_TRUE(alerts.shown[0].fromTask);
    }
  }
}

TEST_F(AppDelegateTest, theUnsupportedAlertQuitsWithEitherButton) {
  support = Support{{"1.10", std::nullopt}};
  for (int answer : {ModalAlertRunner::kFirstButtonResponse, ModalAlertRunner::kSecondButtonResponse}) {
    SCOPED_TRACE(answer);
    desktop.urls.clear();
    terminations = 0;
    alerts.answers = {answer};
    EXPECT_FALSE(makeDelegate()->checkAppVersion()) << "the app is ending: its caller stops";
    ASSERT_EQ(alerts.shown.back().alert.informativeText, "Please update to a newer version");
    EXPECT_EQ(alerts.shown.back().alert.buttons, (std::vector<std::string>{"Get newer version", "Quit"}));
    EXPECT_EQ(terminations, 1);
    EXPECT_EQ(desktop.urls, answer == ModalAlertRunner::kFirstButtonResponse
                                ? std::vector<std::string>{kDownloadPage}
                                : std::vector<std::string>{});
  }
}

// After the unsupported alert the app ends: the launch restores nobody and starts no syncing, and a
// pass that checks later (the same day or another) goes no further.
TEST_F(AppDelegateTest, theUnsupportedAlertEndsTheLaunchBeforeTheRestore) {
  support = Support{{"1.10", std::nullopt}};
  restoreSucceeds = true;
  auto delegate = makeDelegate();
  delegate->startRestoreSession();
  ASSERT_TRUE(waitFor([&] {
    runPostedEvents();
    return terminations == 1;
  }));
  taskRunner.waitUntilIdle();

  EXPECT_FALSE(restoreWaiting) << "the stored credentials were read";
  EXPECT_FALSE(madeCurrent);
  EXPECT_TRUE(syncSteps.empty());
  EXPECT_EQ(delegate->mainWindow(), nullptr);
  EXPECT_FALSE(delegate->checkAppVersion());
  clock.advance(std::chrono::hours(24));
  EXPECT_FALSE(delegate->checkAppVersion());
  EXPECT_EQ(alerts.shown.size(), 1u);
  EXPECT_EQ(terminations, 1);
}

TEST_F(AppDelegateTest, theNewVersionAlertsButtons) {
  support = Support{{"1.0", "1.10"}};
  auto delegate = makeDelegate();

  alerts.answers = {ModalAlertRunner::kFirstButtonResponse};
  delegate->checkAppVersion();
  ASSERT_EQ(alerts.shown.size(), 1u);
  EXPECT_EQ(alerts.shown[0].alert.informativeText, "You have version 1.9, the latest is 1.10");
  EXPECT_EQ(alerts.shown[0].alert.buttons,
            (std::vector<std::string>{"Get newer version", "Skip this version", "Remind me later"}));
  EXPECT_EQ(desktop.urls, std::vector<std::string>{kDownloadPage});

  // "Remind me later": asked again on the first check of the next day, not before.
  clock.advance(std::chrono::hours(24));
  alerts.answers = {ModalAlertRunner::kThirdButtonResponse};
  delegate->checkAppVersion();
  delegate->checkAppVersion();
  EXPECT_EQ(alerts.shown.size(), 2u);
  EXPECT_EQ(versionRequests, 2);
  EXPECT_FALSE(defaults.string(AppDelegate::kLastHiddenVersionNotificationKey));

  // "Skip this version": not asked again for that version.
  clock.advance(std::chrono::hours(24));
  alerts.answers = {ModalAlertRunner::kSecondButtonResponse};
  delegate->checkAppVersion();
  EXPECT_EQ(defaults.string(AppDelegate::kLastHiddenVersionNotificationKey), "1.10");
  clock.advance(std::chrono::hours(24));
  delegate->checkAppVersion();
  EXPECT_EQ(alerts.shown.size(), 3u);
  EXPECT_TRUE(delegate->checkAppVersion()) << "a newer version lets the app go on";
  EXPECT_EQ(terminations, 0);
}

TEST_F(AppDelegateTest, aFailedCheckIsTriedAgainTheSameDay) {
  auto delegate = makeDelegate();
  delegate->checkAppVersion();
  support = Support{{"1.0", "2.0"}};
  delegate->checkAppVersion();
  EXPECT_EQ(versionRequests, 2);
  EXPECT_EQ(alerts.shown.size(), 1u);
  delegate->checkAppVersion();
  EXPECT_EQ(versionRequests, 2);
}

TEST_F(AppDelegateTest, theWelcomeWindowShowsOncePerVersionAcrossRestarts) {
  auto delegate = makeDelegate("1.9");
  delegate->showWelcomeWindowIfNeeded();
  ASSERT_NE(delegate->welcomeWindow(), nullptr);
  EXPECT_TRUE(delegate->welcomeWindow()->isVisible());
  EXPECT_EQ(delegate->welcomeWindow()->windowTitle(), "Welcome to Tessary");
  delegate->welcomeWindow()->close();
  delegate->showWelcomeWindowIfNeeded();
  EXPECT_FALSE(delegate->welcomeWindow()->isVisible());

  // A restart of the same version.
  auto restarted = makeDelegate("1.9");
  restarted->showWelcomeWindowIfNeeded();
  EXPECT_EQ(restarted->welcomeWindow(), nullptr);

  // An update.
  auto updated = makeDelegate("1.10");
  updated->showWelcomeWindowIfNeeded();
  ASSERT_NE(updated->welcomeWindow(), nullptr);
  EXPECT_TRUE(updated->welcomeWindow()->isVisible());
  EXPECT_EQ(welcomeWindowsMade, 2);
  EXPECT_EQ(defaults.string(AppDelegate::kWelcomeWindowVersionShownKey), "1.10");
}

TEST_F(AppDelegateTest, theMainWindowIsMadeOnceAndShownAgain) {
  auto delegate = makeDelegate();
  delegate->showMainWindow();
  auto* window = delegate->mainWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->windowTitle(), "Tessary");
  window->close();
  delegate->showMainWindow();
  EXPECT_EQ(delegate->mainWindow(), window);
  EXPECT_TRUE(window->isVisible());
}

// Where no tray exists the main window is the only way in: Ctrl+Q in it quits as the menu's Quit
// does.
TEST_F(AppDelegateTest, ctrlQInTheMainWindowQuits) {
  auto delegate = makeDelegate();
  delegate->showMainWindow();
  auto* window = delegate->mainWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
  EXPECT_EQ(terminations, 1);
}

TEST_F(AppDelegateTest, aFailedRestoreShowsTheMainWindowAndDoesNotStartSyncing) {
  support = Support{{"1.0", std::nullopt}};
  auto delegate = makeDelegate();
  delegate->startRestoreSession();
  ASSERT_TRUE(waitFor([&] {
    runPostedEvents();
    return delegate->mainWindow() != nullptr;
  }));
  EXPECT_TRUE(delegate->mainWindow()->isVisible());
  taskRunner.waitUntilIdle();
  EXPECT_TRUE(syncSteps.empty());
}

TEST_F(AppDelegateTest, aRestoredUserIsMadeCurrentOffTheMainThreadBeforeSyncing) {
  // Making the user current writes the app-group file, which the main thread must never do: the
  // file can be megabytes of statuses.
  support = Support{{"1.0", std::nullopt}};
  restoreSucceeds = true;
  auto delegate = makeDelegate();
  delegate->startRestoreSession();
  ASSERT_TRUE(waitFor([&] {
    runPostedEvents();
    return madeCurrent.load();
  }));
  taskRunner.waitUntilIdle();
  EXPECT_FALSE(madeCurrentOnMainThread);
  // The stored access must stay valid for a while: a pass starts with it at once.
  EXPECT_EQ(restoreValidity, AppDelegate::kRestoreMinimumValidity);
  EXPECT_EQ(syncSteps, (std::vector<std::string>{"make current", "start"}));
  EXPECT_EQ(delegate->mainWindow(), nullptr);
}

// Where no tray exists the main window opens at launch, while the restore still runs. Its storage
// refresh waits for the restore: run before the user is current, it could only fail, and the window
// would show an unknown storage use until it is opened again.
TEST_F(AppDelegateTest, aMainWindowShownDuringTheRestoreRefreshesStorageAfterIt) {
  struct Case {
    const char* name;
    bool restoreSucceeds;
    int refreshesWithUser;
    // A failed restore opens the main window, whose refresh finds nobody signed in; no other runs.
    int refreshesWithoutUser;
  };
  for (const Case& c : {Case{"restored", true, 1, 0}, Case{"not restored", false, 0, 1}}) {
    SCOPED_TRACE(c.name);
    support = Support{{"1.0", std::nullopt}};
    restoreSucceeds = c.restoreSucceeds;
    madeCurrent = false;
    restoreWaiting = false;
    refreshesWithUser = 0;
    refreshesWithoutUser = 0;
    std::promise<void> release;
    restoreGate = release.get_future().share();
    auto delegate = makeDelegate();

    delegate->startRestoreSession();
    ASSERT_TRUE(waitFor([&] { return restoreWaiting.load(); }));
    delegate->showMainWindow();
    // The free worker takes work in order: once this ran, so did a refresh the window started.
    std::promise<void> drained;
    taskRunner.post([&] { drained.set_value(); });
    ASSERT_EQ(drained.get_future().wait_for(kGenerousTimeout), std::future_status::ready);
    release.set_value();
    // A failed restore opens the window through the main thread, so it runs while this one waits.
    auto idle = std::async(std::launch::async, [&] { taskRunner.waitUntilIdle(); });
    ASSERT_TRUE(waitFor([&] {
      runPostedEvents();
      return idle.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }));

    EXPECT_EQ(refreshesWithUser, c.refreshesWithUser);
    EXPECT_EQ(refreshesWithoutUser, c.refreshesWithoutUser);
  }
}

TEST_F(AppDelegateTest, callbackUrlsGoToAWaitingSignInOnly) {
  ScopedLogCapture capture;
  auto delegate = makeDelegate();
  const std::string callback = "com.lumarin.sync://login.example.com/macos/com.lumarin.sync/callback?code=c&state=s";
  delegate->openUrls({callback});
  EXPECT_TRUE(resumed.empty());
  signInWaiting = true;
  delegate->openUrls({callback, "com.lumarin.sync://elsewhere.example.com/macos/com.lumarin.sync/callback?code=c"});
  EXPECT_EQ(resumed, std::vector<std::string>{callback});
  const auto lines = capture.log().texts("application");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("Tried to open an unrecognized custom-scheme url"), std::string::npos);
  // The callback's code stays out of the log.
  EXPECT_EQ(lines[0].find("code="), std::string::npos);
}

}  // namespace
}  // namespace tessary::test
