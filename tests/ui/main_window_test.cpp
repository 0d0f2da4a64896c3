#include "app/main_window.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTextDocument>

#include "app/qt_main_actor.h"
#include "foundation/manual_clock.h"
#include "tests/accounts/user_fixture.h"
#include "tests/ui/app_fakes.h"

namespace tessary::test {
namespace {

class MainWindowTest : public UserTest {
 protected:
  app::SessionActions makeActions() {
    return app::SessionActions({
        .mainActor = mainActor, .taskRunner = taskRunner, .sync = sync, .desktop = desktop,
        .standardDefaults = standard, .appGroupDefaults = group, .statuses = statuses, .store = container,
        .clearCredentials = [] { return true; }, .clearCurrentUser = [] {}, .moveToTrash = [](const auto&) {},
        .supportAddress = "support@example.com", .planSelectionUrl = "https://app.example.com/app/settings/billing",
        .showMainWindow = [] {}, .terminate = [] {},
    });
  }

  QLabel* label(app::MainWindow& window, const char* name) { return window.findChild<QLabel*>(name); }

  app::QtMainActor mainActor;
  TaskRunner taskRunner{1};
  std::vector<std::string> steps;
  RecordingSyncControl sync{steps};
  RecordingDesktop desktop;
  defaults::DefaultsSuite standard{temporary.path() / "standard.json"};
  defaults::DefaultsSuite group{temporary.path() / "group.json"};
  ManualClock clock;
  SyncStatusWriter statuses{group, clock};
  UserObserver user;
  SyncSupervisorObserver syncState{clock};
};

TEST_F(MainWindowTest, richTextFromTheServerIsShownLiterally) {
  auto actions = makeActions();
  app::MainWindow window(user, syncState, actions, sync);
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
  auto actions = makeActions();
  app::MainWindow window(user, syncState, actions, sync);
  EXPECT_EQ(label(window, "syncPath")->text(), "(log in to set folder)");
  EXPECT_EQ(label(window, "greeting"), nullptr);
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

}  // namespace
}  // namespace tessary::test
