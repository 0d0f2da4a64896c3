#include "app/session_actions.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <future>

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>

#include "app/qt_main_actor.h"
#include "app/storage_limit_actions.h"
#include "app/top_menu.h"
#include "foundation/manual_clock.h"
#include "store/core_data.h"
#include "tests/accounts/user_fixture.h"
#include "tests/ui/app_fakes.h"

namespace tessary::test {
namespace {

class SessionActionsTest : public UserTest {
 protected:
  void SetUp() override {
    storeUserInfo("42", syncFolder);
    std::ofstream(syncFolder / "take.wav") << "take one";
    store::CoreData(container, "42").createAsset([](store::CDAsset& asset) {
      asset.apiAssetId = "a1";
      asset.apiFilePath = "take.wav";
      asset.syncStatus = "Synced";
    });
    harness.store.put(harness.record(std::chrono::hours(1)));
    User::setCurrent(makeUser(accessFor("42")));
    standard.set("WelcomeWindowVersionShown", {std::string("1.0")});
    appGroup.set("selectedDirPath", {syncFolder.string()});
  }

  app::SessionActions makeActions() {
    return app::SessionActions({
        .mainActor = mainActor,
        .taskRunner = taskRunner,
        .sync = sync,
        .desktop = desktop,
        .alerts = alerts,
        .standardDefaults = standard,
        .appGroupDefaults = appGroup,
        .statuses = statuses,
        .store = container,
        .clearCredentials =
            [this] {
              steps.push_back("clear credentials");
              return harness.auth.clearCredentials().get();
            },
        .clearCurrentUser =
            [this] {
              steps.push_back("clear user");
              User::setCurrent(nullptr);
            },
        .moveToTrash =
            [this](const std::filesystem::path& folder) {
              steps.push_back("trash " + folder.filename().string());
              // The defaults are gone and the rows still there when the folder goes.
              EXPECT_FALSE(std::filesystem::exists(standard.file()));
              EXPECT_FALSE(std::filesystem::exists(appGroup.file()));
              EXPECT_EQ(store::CoreData(container, "42").loadScraps().size(), 1u);
              std::filesystem::create_directories(temporary.path() / "data");
              std::filesystem::rename(folder, temporary.path() / "data/Trash-moved");
            },
        .supportAddress = "support@example.com",
        .planSelectionUrl = "https://app.example.com/app/settings/billing",
        .showMainWindow = [this] { steps.push_back("show main window"); },
        .terminate = [this] { steps.push_back("terminate"); },
    });
  }

  app::QtMainActor mainActor;
  TaskRunner taskRunner{1};
  std::vector<std::string> steps;
  RecordingSyncControl sync{steps};
  RecordingDesktop desktop;
  RecordingAlerts alerts;
  defaults::DefaultsSuite standard{temporary.path() / "config/standard.json"};
  defaults::DefaultsSuite appGroup{temporary.path() / "app-group/group.json"};
  ManualClock statusClock;
  SyncStatusWriter statuses{appGroup, statusClock};
};

TEST_F(SessionActionsTest, logOutKeepsTheRowsAndTheFolder) {
  auto actions = makeActions();
  actions.performLogOut(true);
  EXPECT_EQ(steps, (std::vector<std::string>{"pause and wait", "clear credentials", "clear user", "show main window"}));
  EXPECT_FALSE(User::current());
  EXPECT_FALSE(harness.store.record());
  EXPECT_TRUE(std::filesystem::exists(syncFolder / "take.wav"));
  EXPECT_EQ(store::CoreData(container, "42").loadScraps().size(), 1u);
  EXPECT_TRUE(store::CoreData(container, "42").loadUserInfo());
  EXPECT_EQ(standard.string("WelcomeWindowVersionShown"), "1.0");
}

TEST_F(SessionActionsTest, logOutWithoutAUserDoesNothing) {
  User::setCurrent(nullptr);
  auto actions = makeActions();
  actions.logOut(true);
  taskRunner.waitUntilIdle();
  EXPECT_TRUE(steps.empty());
  EXPECT_TRUE(harness.store.record());
}

// Log out and reset wait for the credentials' deletion; a failure is told to the user in an alert
// (answered before the user is cleared), and then they go on.
TEST_F(SessionActionsTest, aFailedCredentialsDeletionIsShownAndLogOutAndResetGoOn) {
  alerts.onShow = [this](const ModalAlert& alert) { steps.push_back("alert: " + alert.messageText); };
  harness.store.setFailing(true);
  auto actions = makeActions();
  actions.performLogOut(false);
  EXPECT_EQ(steps, (std::vector<std::string>{"pause and wait", "clear credentials",
                                             "alert: Could not delete the stored credentials", "clear user"}));
  ASSERT_EQ(alerts.shown.size(), 1u);
  EXPECT_TRUE(alerts.shown[0].fromTask);
  EXPECT_EQ(alerts.shown[0].alert.buttons, std::vector<std::string>{"OK"});
  EXPECT_NE(alerts.shown[0].alert.informativeText.find("keyring"), std::string::npos);
  const auto lines = capture.log().texts("authentication");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("Could not delete the stored credentials"), std::string::npos);

  steps.clear();
  User::setCurrent(makeUser(accessFor("42")));
  actions.performReset();
  runPostedEvents();
  EXPECT_EQ(steps, (std::vector<std::string>{"pause and wait", "trash Tessary", "clear credentials",
                                             "alert: Could not delete the stored credentials", "clear user",
                                             "terminate"}));
}

// Without a keyring service nothing of the sign-in was kept: log out says nothing of a keyring that
// holds nothing. A record this run did store, with the service gone since, is still warned of.
TEST_F(SessionActionsTest, logOutWithoutAKeyringServiceWarnsOnlyOfWhatWasKept) {
  using Cause = platform::secret_store::SecretStoreError::Cause;
  const struct {
    const char* name;
    bool storedThisRun;
    std::vector<std::string> steps;
  } cases[] = {
      {"nothing was ever kept", false, {"pause and wait", "clear credentials", "clear user"}},
      {"a record was kept before the service went", true,
       {"pause and wait", "clear credentials", "alert: Could not delete the stored credentials", "clear user"}},
  };
  alerts.onShow = [this](const ModalAlert& alert) { steps.push_back("alert: " + alert.messageText); };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    steps.clear();
    harness.store.setFailing(false);
    harness.store.put(std::nullopt);
    if (testCase.storedThisRun) ASSERT_TRUE(harness.auth.credentialsManager().store(harness.record(std::chrono::hours(1))));
    harness.store.setFailing(true, Cause::noSecretService);
    User::setCurrent(makeUser(accessFor("42")));
    auto actions = makeActions();
    actions.performLogOut(false);
    EXPECT_EQ(steps, testCase.steps);
    EXPECT_FALSE(User::current());
  }
}

TEST_F(SessionActionsTest, resetTakesItsStepsInOrderAndQuits) {
  auto actions = makeActions();
  actions.performReset();
  runPostedEvents();
  EXPECT_EQ(steps, (std::vector<std::string>{"pause and wait", "trash Tessary", "clear credentials", "clear user",
                                             "terminate"}));
  EXPECT_FALSE(std::filesystem::exists(syncFolder));
  EXPECT_TRUE(std::filesystem::exists(temporary.path() / "data/Trash-moved/take.wav"));
  EXPECT_TRUE(store::CoreData(container, "42").loadScraps().empty());
  EXPECT_FALSE(store::CoreData(container, "42").loadUserInfo());
  EXPECT_FALSE(harness.store.record());
  EXPECT_FALSE(User::current());
}

TEST_F(SessionActionsTest, aFolderThatCannotBeTrashedStaysAndTheResetGoesOn) {
  app::SessionActions actions({
      .mainActor = mainActor, .taskRunner = taskRunner, .sync = sync, .desktop = desktop, .alerts = alerts,
      .standardDefaults = standard, .appGroupDefaults = appGroup, .statuses = statuses, .store = container,
      .clearCredentials = [] { return true; },
      .clearCurrentUser = [] { User::setCurrent(nullptr); },
      .moveToTrash = [](const std::filesystem::path&) { throw std::runtime_error("no Trash"); },
      .supportAddress = "", .planSelectionUrl = "",
      .showMainWindow = [] {},
      .terminate = [this] { steps.push_back("terminate"); },
  });
  actions.performReset();
  runPostedEvents();
  EXPECT_TRUE(std::filesystem::exists(syncFolder / "take.wav"));
  EXPECT_TRUE(store::CoreData(container, "42").loadScraps().empty());
  EXPECT_EQ(steps.back(), "terminate");
}

TEST_F(SessionActionsTest, supportMailAndFolder) {
  auto actions = makeActions();
  EXPECT_TRUE(actions.sendSupportEmail());
  EXPECT_EQ(desktop.urls,
            std::vector<std::string>{"mailto:support@example.com?subject=Tessary%20macOS%20support%20request"});
  actions.openSyncFolder();
  EXPECT_EQ(desktop.folders, std::vector<std::filesystem::path>{syncFolder});
  EXPECT_EQ(app::SessionActions::supportMailUrl(""), "");
}

// When no program took the support mail, the user is told where to write and the log has the
// opener's error, whether the opener failed at once or reported its program's end later; a mail
// that opened shows and logs nothing.
TEST_F(SessionActionsTest, aSupportMailNoProgramTookShowsTheAddressAndLogsWhy) {
  const struct {
    const char* name;
    std::optional<std::string> failure;
    bool later;
  } cases[] = {
      {"opened", std::nullopt, false},
      {"opener not started", "the mail opener could not be started", false},
      {"no mail program",
       "the mail opener ended with status 3: xdg-open: no method available for opening 'mailto:support@example.com?…'",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    alerts.shown.clear();
    capture.log().clear();
    desktop.mailFailure = c.failure;
    desktop.mailFailsLater = c.later;
    auto actions = makeActions();

    EXPECT_TRUE(actions.sendSupportEmail());
    runPostedEvents();

    EXPECT_EQ(desktop.urls.back(), "mailto:support@example.com?subject=Tessary%20macOS%20support%20request");
    const auto lines = capture.log().texts("application");
    if (!c.failure) {
      EXPECT_TRUE(alerts.shown.empty());
      EXPECT_TRUE(lines.empty());
      continue;
    }
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].alert.messageText, "Could not open your mail program");
    EXPECT_EQ(alerts.shown[0].alert.informativeText, "Please write to support@example.com");
    EXPECT_EQ(alerts.shown[0].alert.buttons, std::vector<std::string>{"OK"});
    EXPECT_FALSE(alerts.shown[0].fromTask);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "[!!] Could not open mailto url: " + *c.failure);
  }
}

// The storage-limit alert's buttons: the plans page, or a pause that does not wait for the pass
// that shows the alert, then the main window.
TEST_F(SessionActionsTest, storageLimitAlertButtons) {
  auto actions = makeActions();
  app::StorageLimitActions buttons(mainActor, actions, sync, [this] { steps.push_back("show main window"); });
  buttons.openPlanSelection();
  EXPECT_EQ(desktop.urls, std::vector<std::string>{"https://app.example.com/app/settings/billing"});
  buttons.pauseSyncingAndShowMainWindow();
  runPostedEvents();
  EXPECT_EQ(steps, (std::vector<std::string>{"pause", "show main window"}));
}

// The tray menu over the same actions.
class TopMenuTest : public SessionActionsTest {
 protected:
  void SetUp() override {
    SessionActionsTest::SetUp();
    // The fixture's user is current, and the views show it.
    observer.setIsLoggedIn(true);
    actions = std::make_unique<app::SessionActions>(makeActions());
    menu = std::make_unique<app::TopMenu>(app::TopMenu::Dependencies{
        .mainActor = mainActor,
        .alerts = alerts,
        .session = *actions,
        .user = observer,
        .icon = QIcon(":/icons/tessary-tray.svg"),
        .showMainWindow = [this] { steps.push_back("show main window"); },
        .signIn = [this] { steps.push_back("sign in"); },
        .sendDebugReport = [this] { steps.push_back("debug report"); },
        .showAbout = [this] { steps.push_back("about"); },
        .quit = [this] { steps.push_back("quit"); },
    });
  }
  void TearDown() override {
    taskRunner.waitUntilIdle();
    SessionActionsTest::TearDown();
  }

  // The entries a user sees: titles, "-" for a separator.
  std::vector<std::string> visibleEntries() {
    std::vector<std::string> entries;
    for (auto* action : menu->menu().actions()) {
      if (!action->isVisible()) continue;
      entries.push_back(action->isSeparator() ? "-" : action->text().toStdString());
    }
    return entries;
  }

  QAction* entry(const std::string& title) {
    for (auto* action : menu->menu().actions()) {
      if (action->text().toStdString() == title) return action;
    }
    return nullptr;
  }

  UserObserver observer;
  std::unique_ptr<app::SessionActions> actions;
  std::unique_ptr<app::TopMenu> menu;
};

TEST_F(TopMenuTest, theHiddenEntriesShowOnlyWithAlt) {
  const std::vector<std::string> plain{"About Tessary", "Open Tessary files", "Settings", "-", "Email support", "-",
                                       "Log out", "Quit"};
  EXPECT_EQ(visibleEntries(), plain);
  menu->updateSecretItems(Qt::AltModifier);
  EXPECT_EQ(visibleEntries(),
            (std::vector<std::string>{"About Tessary", "Open Tessary files", "Settings", "-", "Email support",
                                      "Reset all data", "Send debug report", "-", "Log out", "Quit"}));
  menu->updateSecretItems(Qt::ShiftModifier);
  EXPECT_EQ(visibleEntries(), plain);
  EXPECT_EQ(entry("Settings")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
  EXPECT_EQ(entry("Quit")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
  EXPECT_EQ(app::TopMenu::shared(), menu.get());
}

TEST_F(TopMenuTest, entriesCallTheirActions) {
  entry("Settings")->trigger();
  EXPECT_TRUE(steps.empty());  // shown from a task on the main thread
  runPostedEvents();
  entry("About Tessary")->trigger();
  entry("Send debug report")->trigger();
  entry("Quit")->trigger();
  EXPECT_EQ(steps, (std::vector<std::string>{"show main window", "about", "debug report", "quit"}));
  entry("Open Tessary files")->trigger();
  EXPECT_EQ(desktop.folders, std::vector<std::filesystem::path>{syncFolder});
}

// A click on the tray icon opens the menu, as a click on a menu-bar item does; the other
// activations (a double or middle click) leave it closed.
TEST_F(TopMenuTest, aClickOnTheTrayIconOpensTheMenu) {
  for (const auto reason : {QSystemTrayIcon::DoubleClick, QSystemTrayIcon::MiddleClick}) {
    emit menu->statusItem().activated(reason);
    EXPECT_FALSE(menu->menu().isVisible()) << reason;
  }
  emit menu->statusItem().activated(QSystemTrayIcon::Trigger);
  EXPECT_TRUE(menu->menu().isVisible());
  menu->menu().hide();
}

TEST_F(TopMenuTest, emailSupportWithoutAMailProgramShowsTheAddress) {
  desktop.mailFailure = "the mail opener could not be started";
  entry("Email support")->trigger();
  runPostedEvents();
  ASSERT_EQ(alerts.shown.size(), 1u);
  EXPECT_EQ(alerts.shown[0].alert.informativeText, "Please write to support@example.com");
}

TEST_F(TopMenuTest, resetAsksFirstAndCancelChangesNothing) {
  alerts.answers = {ModalAlertRunner::kFirstButtonResponse};
  entry("Reset all data")->trigger();
  taskRunner.waitUntilIdle();
  ASSERT_EQ(alerts.shown.size(), 1u);
  EXPECT_EQ(alerts.shown[0].alert.messageText, "Reset application data and settings?");
  EXPECT_EQ(alerts.shown[0].alert.buttons, (std::vector<std::string>{"Cancel", "Reset Data"}));
  EXPECT_EQ(alerts.shown[0].style, app::AlertStyle::critical);
  EXPECT_FALSE(alerts.shown[0].fromTask);
  EXPECT_TRUE(steps.empty());
  EXPECT_TRUE(std::filesystem::exists(syncFolder));

  alerts.answers = {ModalAlertRunner::kSecondButtonResponse};
  entry("Reset all data")->trigger();
  taskRunner.waitUntilIdle();
  runPostedEvents();
  EXPECT_EQ(steps.front(), "pause and wait");
  EXPECT_EQ(steps.back(), "terminate");
  EXPECT_FALSE(std::filesystem::exists(syncFolder));
}

TEST_F(TopMenuTest, logOutEndsWithTheMainWindow) {
  entry("Log out")->trigger();
  // The log out's task writes the steps: they are read once it ended, while the main thread serves
  // the window it shows.
  auto ended = std::async(std::launch::async, [this] { taskRunner.waitUntilIdle(); });
  ASSERT_TRUE(waitFor([&] {
    runPostedEvents();
    return ended.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  }));
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(steps.back(), "show main window");
  EXPECT_FALSE(User::current());
  EXPECT_TRUE(std::filesystem::exists(syncFolder / "take.wav"));
}

// Whoever signs the user out (the menu, the main window, a pass the service refused), the menu
// then offers to sign in where it offered to log out, and its entry opens the sign-in.
TEST_F(TopMenuTest, theAccountEntryFollowsTheSignedInState) {
  observer.setIsLoggedIn(false);
  EXPECT_EQ(visibleEntries(), (std::vector<std::string>{"About Tessary", "Open Tessary files", "Settings", "-",
                                                        "Email support", "-", "Log in", "Quit"}));
  entry("Log in")->trigger();
  runPostedEvents();
  taskRunner.waitUntilIdle();
  EXPECT_EQ(steps, std::vector<std::string>{"sign in"});
  EXPECT_TRUE(User::current());

  observer.setIsLoggedIn(true);
  EXPECT_EQ(entry("Log in"), nullptr);
  ASSERT_NE(entry("Log out"), nullptr);
}

}  // namespace
}  // namespace tessary::test
