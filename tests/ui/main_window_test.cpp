#include "app/main_window.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>

#include <QGroupBox>
#include <QMessageBox>
#include <QPointer>

#include "app/extension_setup_box.h"
#include "app/qt_main_actor.h"
#include "foundation/manual_clock.h"
#include "tests/ui/app_fakes.h"
#include "tests/ui/sign_in_world.h"

namespace tessary::test {
namespace {

class MainWindowTest : public ::testing::Test {
 protected:
  // The window over the test's mirrors; `extensionInstalled` answers whether the file-manager
  // extension is installed, and each asking is counted.
  std::unique_ptr<app::MainWindow> makeWindow(bool extensionInstalled = true) {
    return std::make_unique<app::MainWindow>(app::MainWindow::Dependencies{
        .user = user,
        .sync = syncState,
        .session = *actions,
        .control = sync,
        .makeCoordinator =
            [this] {
              coordinatorsMade++;
              return world.makeCoordinator();
            },
        .sheet = world.sheetDependencies(sync),
        .isExtensionEnabled =
            [this, extensionInstalled] {
              extensionAsked++;
              return extensionInstalled;
            },
    });
  }

  app::SessionActions makeActions() {
    return app::SessionActions({
        .mainActor = mainActor, .taskRunner = taskRunner, .sync = sync, .desktop = desktop, .alerts = alerts,
        .standardDefaults = standard, .appGroupDefaults = group, .statuses = statuses, .store = container,
        .clearCredentials = [] { return true; }, .clearCurrentUser = [] {}, .moveToTrash = [](const auto&) {},
        .supportAddress = "support@example.com", .planSelectionUrl = "https://app.example.com/app/settings/billing",
        .showMainWindow = [] {}, .terminate = [] {},
    });
  }

  QLabel* label(app::MainWindow& window, const char* name) { return window.findChild<QLabel*>(name); }

  SignInWorld world;
  TemporaryFolder& temporary = world.temporary;
  store::PersistentContainer& container = world.container;
  app::QtMainActor& mainActor = world.mainActor;
  TaskRunner& taskRunner = world.taskRunner;
  std::vector<std::string> steps;
  RecordingSyncControl sync{steps};
  RecordingDesktop desktop;
  RecordingAlerts alerts;
  defaults::DefaultsSuite standard{temporary.path() / "standard.json"};
  defaults::DefaultsSuite group{temporary.path() / "group.json"};
  ManualClock clock;
  SyncStatusWriter statuses{group, clock};
  UserObserver user;
  SyncSupervisorObserver syncState{clock};
  std::unique_ptr<app::SessionActions> actions = std::make_unique<app::SessionActions>(makeActions());
  int coordinatorsMade = 0;
  int extensionAsked = 0;
};

TEST_F(MainWindowTest, richTextFromTheServerIsShownLiterally) {
  auto made = makeWindow();
  auto& window = *made;
  user.setIsLoggedIn(true);
  user.setDisplayName("<b>Ann</b> <img src=\"http://127.0.0.1:1/x\">");
  user.setEmail("<a href=\"http://127.0.0.1:1\">ann@example.com</a>");
  user.setSyncPath("/home/ann/<i>Tessary</i>");

  const struct {
    const char* name;
    std::string text;
  } expected[] = {
      {"greeting", "Hello, <b>Ann</b> <img src=\"http://127.0.0.1:1/x\">"},
      {"email", "(<a href=\"http://127.0.0.1:1\">ann@example.com</a>)"},
      {"syncPath", "/home/ann/<i>Tessary</i>"},
  };
  for (const auto& entry : expected) {
    SCOPED_TRACE(entry.name);
    auto* shown = label(window, entry.name);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->textFormat(), Qt::PlainText);
    EXPECT_EQ(shown->text().toStdString(), entry.text);
  }
}

TEST_F(MainWindowTest, substitutesForMissingValues) {
  auto made = makeWindow();
  auto& window = *made;
  EXPECT_EQ(label(window, "syncPath")->text(), "(log in to set folder)");
  EXPECT_FALSE(label(window, "greeting")->isVisibleTo(&window));
  EXPECT_NE(window.findChild<QPushButton*>("feedbackButton"), nullptr);
  EXPECT_EQ(label(window, "syncSwitch")->text(), "Sync is off");
  EXPECT_EQ(label(window, "lastSync")->text(), "Last synced: unknown");

  user.setIsLoggedIn(true);
  EXPECT_EQ(label(window, "greeting")->text(), "Hello, Tessary user");
  EXPECT_FALSE(label(window, "email")->isVisibleTo(&window));
  EXPECT_EQ(label(window, "storageAmounts")->text(), "(?" "? of ?" "?)");
  EXPECT_EQ(label(window, "storageUsage")->text(), "Storage usage: ?? %");

  syncState.setActive(true);
  syncState.setPerformingSync(true);
  EXPECT_EQ(label(window, "syncSwitch")->text(), "Sync is on");
  EXPECT_EQ(label(window, "lastSync")->text(), "Syncing now");
  EXPECT_FALSE(window.findChild<QPushButton*>("syncNowButton")->isVisibleTo(&window));
  syncState.setPerformingSync(false);
  EXPECT_TRUE(window.findChild<QPushButton*>("syncNowButton")->isVisibleTo(&window));
  window.findChild<QPushButton*>("pausePlayButton")->click();
  window.findChild<QPushButton*>("syncNowButton")->click();
  EXPECT_EQ(steps, (std::vector<std::string>{"pause", "request sync"}));
}

// What each state of the mirrors shows: signed out, signed in without an e-mail and with unknown
// storage, paused, syncing and synced.
TEST_F(MainWindowTest, showsTheMirrorsStates) {
  auto made = makeWindow();
  auto& window = *made;
  const auto buttons = [&] {
    std::vector<std::string> titles;
    for (auto* button : window.findChild<QWidget*>("loginStatusView")->findChildren<QPushButton*>()) {
      if (button->isVisibleTo(&window)) titles.push_back(button->text().toStdString());
    }
    return titles;
  };

  // Signed out: only the "Log in" and "Send feedback" rows.
  EXPECT_EQ(buttons(), (std::vector<std::string>{"Log in", "Send feedback"}));
  EXPECT_EQ(label(window, "syncPath")->text(), "(log in to set folder)");

  // Signed in, a name but no e-mail, the counters not loaded yet.
  user.setIsLoggedIn(true);
  user.setDisplayName("Ann");
  user.setSyncPath("/home/ann/Tessary");
  EXPECT_EQ(buttons(), (std::vector<std::string>{"Plans", "Log out", "Send feedback"}));
  EXPECT_EQ(label(window, "greeting")->text(), "Hello, Ann");
  EXPECT_EQ(label(window, "email")->text(), "()");
  EXPECT_FALSE(label(window, "email")->isVisibleTo(&window));
  EXPECT_TRUE(label(window, "email")->sizePolicy().retainSizeWhenHidden());
  EXPECT_EQ(label(window, "storageAmounts")->text(), "(?" "? of ?" "?)");
  EXPECT_EQ(label(window, "syncPath")->text(), "/home/ann/Tessary");
  // A profile without an e-mail is stored with an empty one: no "()" line for it either.
  user.setEmail("");
  EXPECT_FALSE(label(window, "email")->isVisibleTo(&window));
  EXPECT_TRUE(label(window, "email")->sizePolicy().retainSizeWhenHidden());
  user.setEmail("ann@example.com");
  EXPECT_TRUE(label(window, "email")->isVisibleTo(&window));
  EXPECT_EQ(label(window, "email")->text(), "(ann@example.com)");

  const struct {
    const char* state;
    bool active;
    bool performing;
    std::string switchText;
    bool lastSyncIsKnown;
    std::string lastSyncText;
    bool syncNowShown;
  } states[] = {
      {"paused", false, false, "Sync is off", false, "Last synced: unknown", false},
      {"paused during a pass", false, true, "Sync is off", false, "Syncing now", false},
      {"syncing", true, true, "Sync is on", false, "Syncing now", false},
      // The end of the pass stamps the last sync.
      {"synced", true, false, "Sync is on", true, "Last synced: ", true},
  };
  for (const auto& state : states) {
    SCOPED_TRACE(state.state);
    syncState.setActive(state.active);
    // Turning it off stamps the last sync, even when it was off.
    if (syncState.isPerformingSync() != state.performing) syncState.setPerformingSync(state.performing);
    EXPECT_EQ(label(window, "syncSwitch")->text().toStdString(), state.switchText);
    const auto lastSync = label(window, "lastSync")->text().toStdString();
    if (state.lastSyncIsKnown) {
      EXPECT_TRUE(lastSync.starts_with(state.lastSyncText)) << lastSync;
      EXPECT_NE(lastSync, "Last synced: unknown");
    } else {
      EXPECT_EQ(lastSync, state.lastSyncText);
    }
    EXPECT_EQ(window.findChild<QPushButton*>("syncNowButton")->isVisibleTo(&window), state.syncNowShown);
  }

  // Signed out again: back to the two rows.
  user.setIsLoggedIn(false);
  EXPECT_EQ(buttons(), (std::vector<std::string>{"Log in", "Send feedback"}));
}

// The columns are made once: a user or supervisor event updates the same widgets in place, so a
// widget held across events (by a screen reader, or a button whose click signs the user out) stays
// valid and shows the new state.
TEST_F(MainWindowTest, widgetsSurviveUpdatesAndShowTheNewState) {
  auto made = makeWindow();
  auto& window = *made;
  user.setIsLoggedIn(true);
  user.setDisplayName("Ann");
  const QPointer<QLabel> greeting = label(window, "greeting");
  const QPointer<QLabel> lastSync = label(window, "lastSync");
  const QPointer<QPushButton> logOut = window.findChild<QPushButton*>("logOutButton");
  const QPointer<QPushButton> logIn = window.findChild<QPushButton*>("logInButton");
  ASSERT_TRUE(greeting && lastSync && logOut && logIn);

  const auto flushDeletes = [] {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  };
  syncState.setActive(true);
  syncState.setPerformingSync(true);
  user.setDisplayName("Ann Lee");
  flushDeletes();
  ASSERT_TRUE(greeting && lastSync);
  EXPECT_EQ(greeting, label(window, "greeting"));
  EXPECT_EQ(greeting->text(), "Hello, Ann Lee");
  EXPECT_EQ(lastSync->text(), "Syncing now");

  // Signed out and in again: the same buttons, each shown in its state.
  user.setIsLoggedIn(false);
  flushDeletes();
  ASSERT_TRUE(logIn && logOut);
  EXPECT_TRUE(logIn->isVisibleTo(&window));
  EXPECT_FALSE(logOut->isVisibleTo(&window));
  user.setIsLoggedIn(true);
  flushDeletes();
  ASSERT_TRUE(logIn && logOut && greeting);
  EXPECT_EQ(logOut, window.findChild<QPushButton*>("logOutButton"));
  EXPECT_TRUE(logOut->isVisibleTo(&window));
  EXPECT_FALSE(logIn->isVisibleTo(&window));
  EXPECT_TRUE(greeting->isVisibleTo(&window));
}

// The icon-only buttons say what they do, to the eye (tooltip) and to a screen reader (accessible
// name), and a button with the keyboard focus looks different from one without.
TEST_F(MainWindowTest, iconButtonsSayWhatTheyDoAndShowTheirFocus) {
  auto made = makeWindow();
  auto& window = *made;
  const auto says = [&](const char* name) {
    auto* button = window.findChild<QPushButton*>(name);
    EXPECT_EQ(button->toolTip(), button->accessibleName()) << name;
    return button->accessibleName().toStdString();
  };
  EXPECT_EQ(says("openFolderButton"), "Open Tessary folder");
  EXPECT_EQ(says("pausePlayButton"), "Resume sync");
  syncState.setActive(true);
  EXPECT_EQ(says("pausePlayButton"), "Pause sync");
  EXPECT_EQ(says("syncNowButton"), "Sync now");

  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  auto* openFolder = window.findChild<QPushButton*>("openFolderButton");
  EXPECT_TRUE(openFolder->focusPolicy() & Qt::TabFocus);
  window.findChild<QPushButton*>("syncNowButton")->setFocus(Qt::TabFocusReason);
  const auto withoutFocus = openFolder->grab().toImage();
  openFolder->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(openFolder->hasFocus());
  EXPECT_NE(openFolder->grab().toImage(), withoutFocus);
}

// "Log in" opens the sign-in sheet over a coordinator of its own, which starts at notStarted; a
// second "Log in" after Cancel gets a new one.
TEST_F(MainWindowTest, logInOpensTheSheetWithAFreshCoordinator) {
  auto made = makeWindow();
  auto& window = *made;
  window.show();
  EXPECT_EQ(coordinatorsMade, 1);
  window.findChild<QPushButton*>("logInButton")->click();
  QPointer<app::LoginSheet> first = window.loginSheet();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->isVisible());
  EXPECT_EQ(coordinatorsMade, 2);
  EXPECT_NE(first->findChild<QWidget*>("loginStage"), nullptr);
  EXPECT_FALSE(first->findChild<QPushButton*>("doneButton")->isEnabled());

  first->findChild<QPushButton*>("cancelButton")->click();
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(first, nullptr);
  EXPECT_EQ(world.attempts.loginCancelCount(), 1);

  window.findChild<QPushButton*>("logInButton")->click();
  ASSERT_NE(window.loginSheet(), nullptr);
  EXPECT_EQ(coordinatorsMade, 3);
  EXPECT_NE(window.loginSheet()->findChild<QWidget*>("loginStage"), nullptr);
}

// The box that asks for the file-manager extension shows only when it was not installed as the
// window was made, and stays once shown; its button says how to install it.
TEST_F(MainWindowTest, extensionBoxFollowsTheInstallationAsTheWindowWasMade) {
  {
    auto installed = makeWindow(true);
    EXPECT_EQ(installed->findChild<app::ExtensionSetupBox*>(), nullptr);
  }
  extensionAsked = 0;
  auto made = makeWindow(false);
  auto& window = *made;
  auto* box = window.findChild<app::ExtensionSetupBox*>("extensionSetupBox");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->title(), "Enable system extension");
  std::vector<std::string> texts;
  for (auto* text : box->findChildren<QLabel*>()) texts.push_back(text->text().toStdString());
  EXPECT_EQ(texts, std::vector<std::string>{"Tessary needs permission to display file statuses in finder"});

  // Redrawing the columns asks nothing again.
  user.setIsLoggedIn(true);
  syncState.setActive(true);
  EXPECT_EQ(extensionAsked, 1);
  EXPECT_NE(window.findChild<app::ExtensionSetupBox*>(), nullptr);

  window.show();
  box->findChild<QPushButton*>("openSystemSettingsButton")->click();
  auto* how = window.findChild<QMessageBox*>("extensionSetupHelp");
  ASSERT_NE(how, nullptr);
  EXPECT_EQ(how->textFormat(), Qt::PlainText);
  EXPECT_NE(how->text().indexOf("sudo cmake --install build/release"), -1);
  EXPECT_NE(how->text().indexOf("nautilus -q"), -1);
  // Nothing was handed to the desktop to run.
  EXPECT_TRUE(desktop.urls.empty());
  how->close();
}

TEST_F(MainWindowTest, sendFeedbackWithoutAMailProgramShowsTheAddress) {
  desktop.mailFailure = "the mail opener ended with status 3";
  desktop.mailFailsLater = true;
  auto window = makeWindow(true);
  window->findChild<QPushButton*>("feedbackButton")->click();
  runPostedEvents();
  ASSERT_EQ(alerts.shown.size(), 1u);
  EXPECT_EQ(alerts.shown[0].alert.messageText, "Could not open your mail program");
  EXPECT_EQ(alerts.shown[0].alert.informativeText, "Please write to support@example.com");
}

}  // namespace
}  // namespace tessary::test
