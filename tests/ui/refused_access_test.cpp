// The identity provider stops renewing a signed-in user's access: it forgot the grant, or it renews
// the grant into another user's access token. The app as it is wired (the real sign-in, the real
// supervisor and pass, the real main window and tray menu) against the devservice on 127.0.0.1:
// nothing is sent with another user's token and nothing in the folder or the store changes; the
// user is shown signed out, with "Log in" in the main window and the tray menu; and signing in
// again as the same user resumes in the same folder.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <fstream>
#include <map>
#include <sstream>
#include <tuple>

#include "app/app_delegate.h"
#include "app/current_sync_user.h"
#include "app/main_window.h"
#include "app/session_actions.h"
#include "app/top_menu.h"
#include "api/assets.h"
#include "api/project_assets.h"
#include "api/projects.h"
#include "sync/change_services.h"
#include "sync/detection/diff_detector_factory.h"
#include "sync/detection/sync_detection_error_classifier.h"
#include "sync/pass/core_data_factory.h"
#include "sync/pass/sync_supervisor.h"
#include "tests/sync/change_service_fakes.h"
#include "tests/sync/sync_fakes.h"
#include "tests/ui/sign_in_world.h"

namespace tessary::test {
namespace {

using namespace std::chrono_literals;

enum class Refusal { grantForgotten, anotherUsersToken };
enum class Renewal { atThePassesStart, afterTheServiceRefusedTheToken };
struct RefusedAccessCase {
  Refusal refusal;
  Renewal renewal;
};

std::string caseName(const RefusedAccessCase& c) {
  return std::string(c.refusal == Refusal::grantForgotten ? "GrantForgotten" : "AnotherUsersToken") +
         (c.renewal == Renewal::atThePassesStart ? "AtThePassesStart" : "AfterTheServiceRefusedTheToken");
}

// Every file below `folder` with its bytes.
std::map<std::string, std::string> filesBelow(const std::filesystem::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    std::ostringstream bytes;
    bytes << std::ifstream(entry.path(), std::ios::binary).rdbuf();
    files[std::filesystem::relative(entry.path(), folder).string()] = bytes.str();
  }
  return files;
}

// The user's asset and project rows: server id, name and status.
std::vector<std::tuple<std::string, std::string, std::string>> rowsOf(store::PersistentContainer& container,
                                                                      const std::string& userId) {
  store::CoreData coreData(container, userId);
  std::vector<std::tuple<std::string, std::string, std::string>> rows;
  for (const auto& project : coreData.loadProjects()) {
    rows.emplace_back(project.apiProjectId.value_or(""), project.filePath.value_or(""),
                      project.syncStatus.value_or(""));
    for (const auto& asset : coreData.loadProjectAssets(project.apiProjectId.value_or(""))) {
      rows.emplace_back(asset.apiAssetId.value_or(""), asset.apiFilePath.value_or(""),
                        asset.syncStatus.value_or(""));
    }
  }
  for (const auto& scrap : coreData.loadScraps()) {
    rows.emplace_back(scrap.apiAssetId.value_or(""), scrap.apiFilePath.value_or(""), scrap.syncStatus.value_or(""));
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

class RefusedAccessTest : public ::testing::TestWithParam<RefusedAccessCase> {
 protected:
  RefusedAccessTest() {
    world.service.seedUser({"u2", "User Two", "two@example.com", {{"asset_storage", 50}}, {}});
    world.service.seedProject({.ownerId = "u2", .projectId = "p2", .name = "Theirs"});
    world.service.seedAsset({.ownerId = "u2", .projectId = "p2", .filepath = "other.wav", .content = "not yours"});
    world.service.seedAsset({.ownerId = "u2", .filepath = "their notes.txt", .content = "not yours either"});
    world.service.setAccessTokenLifetime(600s);
    world.browserSignsIn();
    supervisor = std::make_unique<SyncSupervisor>(SyncSupervisorDependencies{
        .clock = world.clock,
        .mainActor = world.mainActor,
        .taskRunner = syncRunner,
        .observer = syncObserver,
        .fileEvents = fileEvents,
        .currentUser = users,
        .storeObjects = storeObjects,
        .detectors = detectors,
        .detectionErrors = detectionErrors,
        .appDelegate = delegate,
        .confirmations = confirmations,
        .statuses = statuses,
        .memoryReleaser = memoryReleaser,
    });
  }
  ~RefusedAccessTest() override {
    supervisor->pause(false);
    auto idle = std::async(std::launch::async, [this] { syncRunner.waitUntilIdle(); });
    pumpUntil([&] { return idle.wait_for(0s) == std::future_status::ready; });
  }

  // Runs a coordinator step off the main thread while the main thread serves it.
  bool runStep(const std::function<void()>& step) {
    auto running = std::async(std::launch::async, step);
    if (!pumpUntil([&] { return running.wait_for(0s) == std::future_status::ready; })) return false;
    running.get();
    return true;
  }

  // Signs in as the devservice's first user, choosing `folder` when no folder is on record; false
  // (and a failure) when the sheet would have asked for a folder and none was given.
  bool signIn(const std::optional<std::filesystem::path>& folder) {
    auto coordinator = world.makeCoordinator();
    if (!runStep([&] { coordinator->startLogin(); })) return false;
    pumpUntil([&] { return coordinator->stage() != LoginProcessCoordinator::Stage::notStarted; });
    if (coordinator->stage() == LoginProcessCoordinator::Stage::waitingForDirectory) {
      if (!folder) {
        ADD_FAILURE() << "the sign-in asked for a folder";
        return false;
      }
      coordinator->setSyncDirectory(*folder);
      pumpUntil([&] { return coordinator->stage() == LoginProcessCoordinator::Stage::hasDirectory; });
    }
    return runStep([&] { coordinator->finalizeLogin(); });
  }

  // Starts syncing and waits for the pass to end.
  bool syncOnce() {
    const auto passes = passesCompleted();
    supervisor->start();
    return pumpUntil([&] { return passesCompleted() > passes && !syncObserver.isPerformingSync(); });
  }

  // What the app logged, for a failure message.
  std::string logged() {
    std::string text;
    for (const auto& entry : world.capture.log().entries()) text += "[" + entry.category + "] " + entry.text + "\n";
    return text;
  }

  std::size_t passesCompleted() {
    const auto lines = world.capture.log().texts("sync");
    return std::count(lines.begin(), lines.end(), "Full sync completed");
  }

  app::MainWindow* mainWindow() { return qobject_cast<app::MainWindow*>(delegate.mainWindow()); }

  // The entries of the tray menu, as a user reads them.
  std::vector<std::string> trayEntries() {
    std::vector<std::string> entries;
    for (auto* action : topMenu.menu().actions()) {
      if (action->isVisible() && !action->isSeparator()) entries.push_back(action->text().toStdString());
    }
    return entries;
  }

  // The asset paths the service holds for the current user.
  std::vector<std::string> serverAssets() {
    std::vector<std::string> paths;
    for (const auto& scrap : Api::Assets::list(*world.api).assets) paths.push_back(scrap.filepath);
    for (const auto& project : Api::Projects::list(*world.api).projects) {
      for (const auto& asset : Api::ProjectAssets::list(*world.api, project.projectId).assets) {
        paths.push_back(project.name + "/" + asset.filepath);
      }
    }
    std::sort(paths.begin(), paths.end());
    return paths;
  }

  SignInWorld world;
  const std::filesystem::path folder = world.temporary.path() / "home" / "Tessary";

  // The sync engine as the app wires it.
  TaskRunner syncRunner{2};
  Journal journal;
  FakeFileEvents fileEvents{journal};
  app::CurrentSyncUser users;
  SyncStatusWriter statuses{world.appGroup, world.clock};
  RecordingAlertRunner alertRunner;
  RecordingAlertActions alertActions;
  StorageLimitAlert storageLimitAlert{world.clock, alertRunner, alertActions};
  FakeDeleteDialogWindows dialogs;
  RecordingSyncRequester syncRequests;
  ConfirmationStatus confirmations{{world.clock, world.mainActor, dialogs, syncRequests}};
  ChangeServices changes{users, *world.api, statuses, world.analytics, storageLimitAlert, confirmations, world.clock};
  DiffDetectorFactory detectors{users, *world.api, world.clock, world.container, changes};
  FakeMemoryReleaser memoryReleaser;
  CoreDataFactory storeObjects{world.container};
  SyncDetectionErrorClassifier detectionErrors;
  SyncSupervisorObserver syncObserver{world.clock};
  std::unique_ptr<SyncSupervisor> supervisor;

  // The app's side: the session actions, the delegate with its main window, the tray menu.
  class Control final : public app::SyncControl {
   public:
    explicit Control(std::unique_ptr<SyncSupervisor>& supervisor) : supervisor_(supervisor) {}
    void start() override { supervisor_->start(); }
    void pause(bool waitForSync) override { supervisor_->pause(waitForSync); }
    void requestSync(SyncReason reason) override { supervisor_->requestSync(reason); }

   private:
    std::unique_ptr<SyncSupervisor>& supervisor_;
  };
  Control control{supervisor};
  RecordingAlerts alerts;
  RecordingDesktop desktop;
  defaults::DefaultsSuite standard{world.temporary.path() / "standard.json"};
  app::SessionActions session{{
      .mainActor = world.mainActor,
      .taskRunner = world.taskRunner,
      .sync = control,
      .desktop = desktop,
      .alerts = alerts,
      .standardDefaults = standard,
      .appGroupDefaults = world.appGroup,
      .statuses = statuses,
      .store = world.container,
      .clearCredentials = [this] { return world.auth->clearCredentials().get(); },
      .clearCurrentUser =
          [this] {
            User::setCurrent(nullptr);
            User::publishCurrent(world.mainActor, world.appGroup, world.userObserver);
          },
      .moveToTrash = [](const auto&) { FAIL() << "nothing goes to the Trash"; },
      .supportAddress = "support@example.com",
      .planSelectionUrl = "https://app.example.com/plans",
      .showMainWindow = [this] { delegate.showMainWindow(); },
      .terminate = [] {},
  }};

  // The delegate's other parts: the version check cannot tell (so it never holds a pass), and
  // the main window is the app's.
  class Parts final : public app::SupportedVersionsSource, public app::UserSession, public app::AppWindowFactory {
   public:
    explicit Parts(RefusedAccessTest& test) : test_(test) {}
    Api::NativeSupport::Models::Support supportedVersions() override { throw std::runtime_error("not asked"); }
    std::shared_ptr<User> restoreUser(std::chrono::seconds) override { throw std::logic_error("unused"); }
    void makeCurrent(std::shared_ptr<User>) override {}
    void refreshStorage() override {}
    std::unique_ptr<QWidget> makeMainWindow() override {
      return std::make_unique<app::MainWindow>(app::MainWindow::Dependencies{
          .user = test_.world.userObserver,
          .sync = test_.syncObserver,
          .session = test_.session,
          .control = test_.control,
          .makeCoordinator = [this] { return test_.world.makeCoordinator(); },
          .sheet = test_.world.sheetDependencies(test_.control),
          .isExtensionEnabled = [] { return true; },
      });
    }
    std::unique_ptr<QWidget> makeWelcomeWindow() override { return std::make_unique<QWidget>(); }

   private:
    RefusedAccessTest& test_;
  };
  Parts parts{*this};
  app::WebBrowserSignIn browserSignIn{world.auth->webAuth()};
  app::AppDelegate delegate{world.delegateDependencies({
      .alerts = alerts,
      .desktop = desktop,
      .standardDefaults = standard,
      .sync = control,
      .versions = parts,
      .userSession = parts,
      .browserSignIn = browserSignIn,
      .windows = parts,
      .signOut = [this] { session.endSession(); },
  })};
  app::TopMenu topMenu{{
      .mainActor = world.mainActor,
      .alerts = alerts,
      .session = session,
      .user = world.userObserver,
      .icon = QIcon(":/icons/tessary-tray.svg"),
      .showMainWindow = [this] { delegate.showMainWindow(); },
      .signIn = [this] { delegate.showMainWindow(); },
      .sendDebugReport = [] {},
      .showAbout = [] {},
      .quit = [] {},
  }};
};

TEST_P(RefusedAccessTest, TheUserIsSignedOutWithNothingChangedAndSignsInAgainToTheSameFolder) {
  const auto& c = GetParam();
  ASSERT_TRUE(signIn(folder));
  ASSERT_TRUE(syncOnce());
  ASSERT_TRUE(std::filesystem::exists(folder / "Songs" / "take.wav"));
  // The views show the user, and the tray offers to log out.
  ASSERT_TRUE(pumpUntil([&] { return world.userObserver.isLoggedIn(); }));
  EXPECT_EQ(trayEntries().at(4), "Log out");

  supervisor->pause(false);
  // A new file the service has never seen.
  std::ofstream(folder / "Songs" / "new take.wav") << "take two";
  const auto filesBefore = filesBelow(folder);
  const auto rowsBefore = rowsOf(world.container, "u1");
  const auto access = User::current()->access();
  if (c.refusal == Refusal::grantForgotten) {
    ASSERT_EQ(world.service.revokeRefreshTokensOf("u1"), 1u);
  } else {
    world.service.refreshAnswersAs("u1", "u2");
  }
  if (c.renewal == Renewal::atThePassesStart) {
    world.clock.advance(400s);
  } else {
    ASSERT_TRUE(world.service.revokeToken(access.token));
  }
  world.service.clearRequests();

  ASSERT_TRUE(syncOnce()) << logged();
  ASSERT_TRUE(pumpUntil([&] { return !world.userObserver.isLoggedIn() && mainWindow() && mainWindow()->isVisible(); }))
      << "the user still shows as signed in, or no main window opened\n" << logged();

  // Nothing was sent but with the user's own token, and nothing was changed on the service.
  for (const auto& request : world.service.requests()) {
    if (request.target == "/oauth/token") continue;
    EXPECT_EQ(request.method, "GET") << request.target;
    EXPECT_EQ(request.header("Authorization"), "Bearer " + access.token) << request.target;
  }
  // The folder and the store are as they were, and the other user's files are nowhere.
  EXPECT_EQ(filesBelow(folder), filesBefore);
  EXPECT_FALSE(std::filesystem::exists(world.temporary.path() / "data" / "Trash"));
  EXPECT_EQ(rowsOf(world.container, "u1"), rowsBefore);
  EXPECT_TRUE(rowsOf(world.container, "u2").empty());
  EXPECT_TRUE(dialogs.opened().empty());
  // Signed out: nobody current, no credentials kept, no folder for the badges.
  EXPECT_EQ(User::current(), nullptr);
  EXPECT_FALSE(world.credentialsStore.record().has_value());
  EXPECT_FALSE(world.appGroup.string(User::kSelectedDirPathKey).has_value());
  EXPECT_FALSE(supervisor->isActive());
  // The main window and the tray menu offer to sign in again.
  auto* window = mainWindow();
  EXPECT_TRUE(window->findChild<QWidget*>("signedOutPage")->isVisibleTo(window));
  EXPECT_TRUE(window->findChild<QPushButton*>("logInButton")->isVisibleTo(window));
  EXPECT_FALSE(window->findChild<QWidget*>("greeting")->isVisibleTo(window));
  EXPECT_EQ(trayEntries(), (std::vector<std::string>{"About Tessary", "Open Tessary files", "Settings",
                                                     "Email support", "Log in", "Quit"}));

  // Signing in again as the same user: no folder to choose, the same folder, and the new file goes up.
  world.service.refreshAnswersAs("u1", std::nullopt);
  ASSERT_TRUE(signIn(std::nullopt));
  ASSERT_NE(User::current(), nullptr);
  EXPECT_EQ(User::current()->syncDirectory(), folder);
  ASSERT_TRUE(syncOnce());
  EXPECT_EQ(serverAssets(),
            (std::vector<std::string>{"Songs/new take.wav", "Songs/take.wav", "notes.txt"}));
  EXPECT_EQ(filesBelow(folder), filesBefore);
  EXPECT_TRUE(dialogs.opened().empty());
  ASSERT_TRUE(pumpUntil([&] { return world.userObserver.isLoggedIn(); }));
  EXPECT_TRUE(window->findChild<QWidget*>("greeting")->isVisibleTo(window));
  EXPECT_EQ(trayEntries().at(4), "Log out");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedAccessTest,
    ::testing::Values(RefusedAccessCase{Refusal::grantForgotten, Renewal::atThePassesStart},
                      RefusedAccessCase{Refusal::grantForgotten, Renewal::afterTheServiceRefusedTheToken},
                      RefusedAccessCase{Refusal::anotherUsersToken, Renewal::atThePassesStart},
                      RefusedAccessCase{Refusal::anotherUsersToken, Renewal::afterTheServiceRefusedTheToken}),
    [](const auto& info) { return caseName(info.param); });

}  // namespace
}  // namespace tessary::test
