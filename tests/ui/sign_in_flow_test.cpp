// A whole first sign-in from the main window: the devservice's identity provider and API on
// 127.0.0.1, a browser stand-in that follows the authorization page's redirect and hands the
// callback URL to a second `tessary` process, which forwards it to this (the running) app over the
// instance socket; then the folder chooser, Done, and the first sync pass of the real supervisor.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <atomic>
#include <fstream>
#include <sstream>

#include "app/app_delegate.h"
#include "app/current_sync_user.h"
#include "app/main_window.h"
#include "app/single_instance.h"
#include "app/sync_location_chooser.h"
#include "foundation/build_settings.h"
#include "sync/change_services.h"
#include "sync/pass/core_data_factory.h"
#include "sync/detection/diff_detector_factory.h"
#include "sync/detection/sync_detection_error_classifier.h"
#include "sync/pass/sync_supervisor.h"
#include "tests/sync/change_service_fakes.h"
#include "tests/sync/sync_fakes.h"
#include "tests/ui/sign_in_world.h"

extern char** environ;

namespace tessary::test {
namespace {

// Runs `program` with `arguments` and the environment with `variable` set; its exit status, or -1.
int runProgram(const std::string& program, const std::vector<std::string>& arguments, const std::string& variable) {
  std::vector<std::string> environment;
  const std::string name = variable.substr(0, variable.find('=') + 1);
  for (char** entry = environ; *entry; ++entry) {
    if (!std::string(*entry).starts_with(name)) environment.emplace_back(*entry);
  }
  environment.push_back(variable);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  pid_t child = 0;
  if (posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The app's sync control over the test's own supervisor.
class SupervisorControl final : public app::SyncControl {
 public:
  explicit SupervisorControl(SyncSupervisor& supervisor) : supervisor_(supervisor) {}
  void start() override { supervisor_.start(); }
  void pause(bool waitForSync) override { supervisor_.pause(waitForSync); }
  void requestSync(SyncReason reason) override { supervisor_.requestSync(reason); }

 private:
  SyncSupervisor& supervisor_;
};

// What the delegate asks of others beside the browser sign-in: this flow reaches none of it.
class UnusedDelegateParts final : public app::SupportedVersionsSource,
                                  public app::UserSession,
                                  public app::AppWindowFactory {
 public:
  Api::NativeSupport::Models::Support supportedVersions() override { throw std::logic_error("unused"); }
  std::shared_ptr<User> restoreUser(std::chrono::seconds) override { throw std::logic_error("unused"); }
  void makeCurrent(std::shared_ptr<User>) override {}
  void refreshStorage() override {}
  std::unique_ptr<QWidget> makeMainWindow() override { return std::make_unique<QWidget>(); }
  std::unique_ptr<QWidget> makeWelcomeWindow() override { return std::make_unique<QWidget>(); }
};

class SignInFlowTest : public ::testing::Test {
 protected:
  SignInFlowTest() {
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  }
  ~SignInFlowTest() override {
    supervisor.pause(false);
    auto idle = std::async(std::launch::async, [this] { syncRunner.waitUntilIdle(); });
    pumpUntil([&] { return idle.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  }

  SignInWorld world;
  std::filesystem::path runtime = world.temporary.path() / "runtime";
  std::filesystem::path socket = runtime / (std::string(build::kBundleId) + ".instance");

  // The app's side of the callback: the instance socket and the delegate that routes the URL.
  std::vector<std::string> steps;
  RecordingSyncControl unusedSync{steps};
  RecordingAlerts alerts;
  RecordingDesktop desktop;
  defaults::DefaultsSuite standard{world.temporary.path() / "standard.json"};
  UnusedDelegateParts unused;
  // The real browser sign-in over the world's identity tenant: the callback resumes it.
  app::WebBrowserSignIn browserSignIn{world.auth->webAuth()};
  std::unique_ptr<app::AppDelegate> delegate = std::make_unique<app::AppDelegate>(world.delegateDependencies({
      .alerts = alerts,
      .desktop = desktop,
      .standardDefaults = standard,
      .sync = unusedSync,
      .versions = unused,
      .userSession = unused,
      .browserSignIn = browserSignIn,
      .windows = unused,
  }));
  std::vector<std::string> forwarded;
  app::InstanceServer instance{socket, [this](const std::string& line) {
                                 forwarded.push_back(line);
                                 if (line.starts_with(app::instance_messages::kOpenPrefix)) {
                                   delegate->openUrls(
                                       {line.substr(std::string(app::instance_messages::kOpenPrefix).size())});
                                 }
                               }};
  std::atomic<int> secondProcessStatus = -2;

  // The sync engine as the app wires it, over the world's store, defaults and API.
  TaskRunner syncRunner{2};
  Journal journal;
  FakeFileEvents fileEvents{journal};
  FakeAppDelegate syncAppDelegate{journal, world.mainActor};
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
  CoreDataFactory storeObjects{world.container};
  SyncDetectionErrorClassifier detectionErrors;
  SyncSupervisorObserver syncObserver{world.clock};
  FakeMemoryReleaser memoryReleaser;
  SyncSupervisor supervisor{{
      .clock = world.clock,
      .mainActor = world.mainActor,
      .taskRunner = syncRunner,
      .observer = syncObserver,
      .fileEvents = fileEvents,
      .currentUser = users,
      .storeObjects = storeObjects,
      .detectors = detectors,
      .detectionErrors = detectionErrors,
      .appDelegate = syncAppDelegate,
      .confirmations = confirmations,
      .statuses = statuses,
      .memoryReleaser = memoryReleaser,
  }};
  SupervisorControl control{supervisor};
};

TEST_F(SignInFlowTest, aFirstSignInEndsWithTheFolderSyncedFromTheService) {
  ASSERT_TRUE(instance.listen());
  // The browser hands the callback to the desktop, which starts `tessary <url>`.
  world.browser->setDeliver([this](const std::string& callbackUrl) {
    secondProcessStatus = runProgram(TESSARY_APP_BINARY, {callbackUrl}, "XDG_RUNTIME_DIR=" + runtime.string());
  });

  std::vector<std::string> sessionSteps;
  RecordingSyncControl sessionSync{sessionSteps};
  app::SessionActions session({
      .mainActor = world.mainActor, .taskRunner = world.taskRunner, .sync = sessionSync, .desktop = desktop,
      .alerts = alerts, .standardDefaults = standard, .appGroupDefaults = world.appGroup, .statuses = statuses,
      .store = world.container, .clearCredentials = [] { return true; }, .clearCurrentUser = [] {},
      .moveToTrash = [](const auto&) {}, .supportAddress = "", .planSelectionUrl = "",
      .showMainWindow = [] {}, .terminate = [] {},
  });
  app::MainWindow window({
      .user = world.userObserver,
      .sync = syncObserver,
      .session = session,
      .control = control,
      .makeCoordinator = [this] { return world.makeCoordinator(); },
      .sheet = world.sheetDependencies(control),
      .isExtensionEnabled = [] { return true; },
  });
  window.show();
  window.findChild<QPushButton*>("logInButton")->click();
  auto* sheet = window.loginSheet();
  ASSERT_NE(sheet, nullptr);
  sheet->findChild<QPushButton*>("launchBrowserButton")->click();

  // The second process delivered the callback and ended; the sheet asks for a location.
  ASSERT_TRUE(pumpUntil([&] { return sheet->findChild<QPushButton*>("chooseLocationButton") != nullptr; }));
  ASSERT_TRUE(pumpUntil([&] { return secondProcessStatus != -2; }));
  EXPECT_EQ(secondProcessStatus, 0);
  ASSERT_EQ(forwarded.size(), 1u);
  EXPECT_TRUE(forwarded[0].starts_with("open com.lumarin.sync://")) << forwarded[0];

  const auto location = world.temporary.makeFolder("home/Documents");
  sheet->findChild<QPushButton*>("chooseLocationButton")->click();
  app::SyncLocationChooser* chooser = nullptr;
  for (auto* widget : QApplication::topLevelWidgets()) {
    if (auto* found = qobject_cast<app::SyncLocationChooser*>(widget); found && found->isVisible()) chooser = found;
  }
  ASSERT_NE(chooser, nullptr);
  chooser->setDirectory(QString::fromStdString(location.string()));
  chooser->accept();
  ASSERT_TRUE(pumpUntil([&] { return sheet->findChild<QPushButton*>("doneButton")->isEnabled(); }));
  sheet->findChild<QPushButton*>("doneButton")->click();

  const auto folder = location / "Tessary";
  ASSERT_TRUE(pumpUntil([&] {
    return std::filesystem::exists(folder / "Songs" / "take.wav") && std::filesystem::exists(folder / "notes.txt");
  })) << "the first pass did not bring the service's files";
  EXPECT_EQ(window.loginSheet(), nullptr);

  const auto readFile = [](const std::filesystem::path& file) {
    std::ostringstream bytes;
    bytes << std::ifstream(file).rdbuf();
    return bytes.str();
  };
  EXPECT_EQ(readFile(folder / "Songs" / "take.wav"), "take one");
  EXPECT_EQ(readFile(folder / "notes.txt"), "a scrap");
  ASSERT_NE(User::current(), nullptr);
  EXPECT_EQ(User::current()->id(), SignInWorld::kUserId);
  EXPECT_EQ(User::current()->syncDirectory(), folder);
  EXPECT_EQ(world.appGroup.string(User::kSelectedDirPathKey), folder.string());
  EXPECT_TRUE(supervisor.isActive());
  EXPECT_TRUE(world.credentialsStore.record().has_value());
  EXPECT_EQ(world.openedFolders, std::vector<std::filesystem::path>{folder});
  // The account column shows the new user.
  ASSERT_TRUE(pumpUntil([&] { return window.findChild<QWidget*>("greeting")->isVisibleTo(&window); }));
  const auto calls = world.analytics.calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "track Logged in"), calls.end());
}

}  // namespace
}  // namespace tessary::test
