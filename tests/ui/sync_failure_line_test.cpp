// The line that tells of a failed pass, in the main window's sync column and in the tray icon's
// tooltip: what it says in each state of the supervisor, and that it goes once a pass completes.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QLabel>
#include <QLocale>
#include <QSystemTrayIcon>
#include <chrono>
#include <string>

#include "app/main_window.h"
#include "app/tray_tool_tip.h"
#include "foundation/manual_clock.h"
#include "tests/ui/app_fakes.h"
#include "tests/ui/sign_in_world.h"

namespace tessary::test {
namespace {

// Local time on `date` (today unless given).
Clock::WallTime localTime(int hour, int minute, QDate date = QDate::currentDate()) {
  return Clock::WallTime(std::chrono::milliseconds(QDateTime(date, QTime(hour, minute)).toMSecsSinceEpoch()));
}

class SyncFailureLineTest : public ::testing::Test {
 protected:
  SyncFailureLineTest() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom)); }
  ~SyncFailureLineTest() override { QLocale::setDefault(QLocale::system()); }

  std::unique_ptr<app::MainWindow> makeWindow() {
    return std::make_unique<app::MainWindow>(app::MainWindow::Dependencies{
        .user = user,
        .sync = syncState,
        .session = actions,
        .control = sync,
        .makeCoordinator = [this] { return world.makeCoordinator(); },
        .sheet = world.sheetDependencies(sync),
        .isExtensionEnabled = [] { return true; },
    });
  }

  SignInWorld world;
  std::vector<std::string> steps;
  RecordingSyncControl sync{steps};
  RecordingDesktop desktop;
  RecordingAlerts alerts;
  defaults::DefaultsSuite standard{world.temporary.path() / "standard.json"};
  defaults::DefaultsSuite group{world.temporary.path() / "group.json"};
  ManualClock clock;
  SyncStatusWriter statuses{group, clock};
  UserObserver user;
  SyncSupervisorObserver syncState{clock};
  app::SessionActions actions{{
      .mainActor = world.mainActor, .taskRunner = world.taskRunner, .sync = sync, .desktop = desktop,
      .alerts = alerts, .standardDefaults = standard, .appGroupDefaults = group, .statuses = statuses,
      .store = world.container, .clearCredentials = [] { return true; }, .clearCurrentUser = [] {},
      .moveToTrash = [](const auto&) {}, .supportAddress = "support@example.com",
      .planSelectionUrl = "https://app.example.com/app/settings/billing", .showMainWindow = [] {}, .terminate = [] {},
  }};
};

TEST_F(SyncFailureLineTest, theWindowAndTheTooltipSayThatSyncingFailedUntilAPassCompletes) {
  auto window = makeWindow();
  QSystemTrayIcon icon;
  app::TrayToolTip toolTip(icon, syncState);
  auto* line = window->findChild<QLabel*>("syncFailure");
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->textFormat(), Qt::PlainText);
  EXPECT_FALSE(line->isVisibleTo(window.get()));
  EXPECT_EQ(icon.toolTip(), "Tessary");

  const QDate otherDay = QDate::currentDate().addDays(-3);
  const struct {
    const char* state;
    SyncFailure failure;
    NextSyncAttempt next;
    bool performing;
    QString text;
  } states[] = {
      {"uploads failed, a retry waits", {localTime(14, 2), "Couldn't connect to server", 93},
       {NextSyncAttempt::Kind::at, localTime(14, 3)}, false,
       "Syncing failed at 14:02: Couldn't connect to server (93 items). Next attempt at 14:03."},
      {"the retry runs", {localTime(14, 2), "Couldn't connect to server", 93},
       {NextSyncAttempt::Kind::at, localTime(14, 3)}, true,
       "Syncing failed at 14:02: Couldn't connect to server (93 items)."},
      {"one file over the size limit, the timer next", {localTime(9, 15), "Attached file is too large to upload", 1},
       {NextSyncAttempt::Kind::at, localTime(9, 20)}, false,
       "Syncing failed at 09:15: Attached file is too large to upload. Next attempt at 09:20."},
      {"the listing failed, its reason ends with a full stop", {localTime(9, 15), "The list was cut short.", 0},
       {NextSyncAttempt::Kind::at, localTime(9, 20)}, false,
       "Syncing failed at 09:15: The list was cut short. Next attempt at 09:20."},
      {"the sync folder is gone", {localTime(9, 15), "Sync directory does not exist", 0},
       {NextSyncAttempt::Kind::whenSyncFolderReturns}, false,
       "Syncing failed at 09:15: Sync directory does not exist. Next attempt once the sync folder is back."},
      {"sync paused since", {localTime(9, 15), "Couldn't connect to server", 2}, {}, false,
       "Syncing failed at 09:15: Couldn't connect to server (2 items). Next attempt when sync resumes."},
      {"failed on another day", {localTime(23, 50, otherDay), "Couldn't connect to server", 0},
       {NextSyncAttempt::Kind::at, localTime(0, 5)}, false,
       "Syncing failed at " + QLocale().toString(otherDay, QLocale::ShortFormat) +
           " 23:50: Couldn't connect to server. Next attempt at 00:05."},
  };
  for (const auto& state : states) {
    SCOPED_TRACE(state.state);
    syncState.setFailure(state.failure);
    syncState.setNextAttempt(state.next);
    if (syncState.isPerformingSync() != state.performing) syncState.setPerformingSync(state.performing);
    EXPECT_EQ(line->text(), state.text);
    EXPECT_TRUE(line->isVisibleTo(window.get()));
    EXPECT_EQ(icon.toolTip(), "Tessary\n" + state.text);
  }

  // A pass completes: both go back to what they showed before.
  syncState.setFailure(std::nullopt);
  EXPECT_FALSE(line->isVisibleTo(window.get()));
  EXPECT_EQ(icon.toolTip(), "Tessary");
}

}  // namespace
}  // namespace tessary::test
