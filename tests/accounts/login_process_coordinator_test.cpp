// The staged sign-in against the devservice's identity provider and API on 127.0.0.1, with a real
// store file, real folders and the credentials store in memory.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "accounts/current_user_access_provider.h"
#include "accounts/fallback_auth_user_agent.h"
#include "accounts/login_process_coordinator.h"
#include "accounts/user.h"
#include "accounts/user_observer.h"
#include "accounts/web_auth_error.h"
#include "api/api_error.h"
#include "foundation/defaults_suite.h"
#include "foundation/event_loop_main_actor.h"
#include "foundation/manual_clock.h"
#include "foundation/task_runner.h"
#include "platform/http/curl_http_client.h"
#include "store/core_data.h"
#include "tests/accounts/fake_credentials_store.h"
#include "tests/accounts/recording_url_opener.h"
#include "tests/devservice/raw_http.h"
#include "tests/support/log_capture.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/wait_for.h"
#include "tests/sync/recording_analytics.h"
#include "tools/devservice/dev_service.h"

namespace tessary::test {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using Stage = LoginProcessCoordinator::Stage;

// What the browser does with the sign-in page.
enum class Browser { signsIn, isCancelled };

class LoginProcessCoordinatorTest : public ::testing::Test {
 protected:
  LoginProcessCoordinatorTest() {
    service.seedUser({"u1", "User One", "one@example.com", {{"asset_storage", 50}}, {}});
    service.start();
    config.apiBaseUrl = service.baseUrl();
    config.auth0Domain = "127.0.0.1:" + std::to_string(service.port());
    // Both read the addresses when they are made.
    auth = std::make_unique<Auth>(
        Auth::Platform{config, "com.lumarin.sync", credentialsStore, http, opener, mainActor, taskRunner, clock});
    api = std::make_unique<Api::RequestCore>(config, nobody, http);
  }
  ~LoginProcessCoordinatorTest() override {
    User::setCurrent(nullptr);
    FallbackAuthUserAgent::clearCurrent();
  }

  std::unique_ptr<LoginProcessCoordinator> makeCoordinator() {
    auto coordinator = std::make_unique<LoginProcessCoordinator>(LoginProcessCoordinator::Dependencies{
        *auth, *api, container, analytics, mainActor, appGroup, observer, trash, attempts,
        [this](bool useFallback) {
          fallbackChoices.push_back(useFallback);
          return auth->login(useFallback);
        }});
    coordinator->subscribe([this](Stage stage) { stagesSeen.push_back(stage); });
    return coordinator;
  }

  // Runs startLogin off the main thread while the main thread delivers the sign-in's end, and the
  // browser follows the authorization page's redirect back to the app or is cancelled. Rethrows
  // the step's error; the stage change has arrived when it returns.
  void startLogin(LoginProcessCoordinator& coordinator, Browser browser = Browser::signsIn) {
    const std::size_t opened = opener.urls().size();
    auto step = std::async(std::launch::async, [&] { coordinator.startLogin(); });
    const auto ended = [&] { return step.wait_for(0s) == std::future_status::ready; };
    const auto pageOpened = [&] { return opener.urls().size() > opened || ended(); };
    if (mainActor.runUntil(pageOpened, kGenerousTimeout) && !ended()) {
      if (browser == Browser::isCancelled) {
        auth->webAuth().cancel();
      } else {
        followAuthorizationPage(opener.urls().back());
      }
    }
    if (!mainActor.runUntil(ended, kGenerousTimeout)) {
      ADD_FAILURE() << "the sign-in did not end";
      auth->webAuth().cancel();
      mainActor.runUntil(ended, kGenerousTimeout);
    }
    mainActor.runPending();
    step.get();
  }

  void followAuthorizationPage(const std::string& url) {
    const std::string origin = "http://127.0.0.1:" + std::to_string(service.port());
    ASSERT_TRUE(url.starts_with(origin + "/authorize?")) << url;
    const auto page = devservice::test::rawGet(service.port(), url.substr(origin.size()));
    ASSERT_EQ(page.status, 302);
    const auto location = page.headers.find("location");
    ASSERT_NE(location, page.headers.end());
    EXPECT_TRUE(auth->webAuth().resume(location->second));
  }

  // A coordinator that chose `folder` and waits for finalizeLogin.
  std::unique_ptr<LoginProcessCoordinator> readyToFinalize(const std::filesystem::path& folder) {
    auto coordinator = makeCoordinator();
    startLogin(*coordinator);
    EXPECT_EQ(coordinator->stage(), Stage::waitingForDirectory);
    coordinator->setSyncDirectory(folder);
    mainActor.runPending();
    EXPECT_EQ(coordinator->stage(), Stage::hasDirectory);
    return coordinator;
  }

  // The user-info row of u1 with a bookmark of `folder`, and one project with one asset.
  void storeEarlierSignIn(const std::filesystem::path& folder) {
    store::CoreData coreData(container, "u1");
    ASSERT_TRUE(coreData.createUserInfo([&](store::CDUserInfo& row) {
      row.displayName = "Old Name";
      row.email = "old@example.com";
      row.lastKnownSyncPath = folder.string();
      row.lastLogin = std::chrono::system_clock::time_point(std::chrono::hours(480000));
      row.syncBookmark = *FolderBookmark::makeData(folder);
    }));
    coreData.createProject([](store::CDProject& row) {
      row.apiProjectId = "p1";
      row.apiName = "Songs";
      row.filePath = "Songs";
    });
    coreData.createAsset([](store::CDAsset& row) {
      row.apiAssetId = "a1";
      row.apiProjectId = "p1";
      row.apiFilePath = "take.wav";
    });
  }

  std::optional<store::CDUserInfoReadOnly> storedUserInfo() { return store::CoreData(container, "u1").loadUserInfo(); }
  std::size_t storedProjects() { return store::CoreData(container, "u1").loadProjects().size(); }

  // Whether `message` was logged on the authentication channel, with or without a context.
  bool loggedOnAuthentication(const std::string& message) {
    for (const auto* backend : {&capture.log(), &capture.belowMinimum()}) {
      for (const auto& text : backend->texts("authentication")) {
        if (text == message || text.starts_with(message + ": ")) return true;
      }
    }
    return false;
  }

  // Nothing of a finished sign-in: no credentials, no current user, no analytics.
  void expectNotSignedIn() {
    EXPECT_EQ(credentialsStore.record(), std::nullopt);
    EXPECT_EQ(User::current(), nullptr);
    EXPECT_FALSE(appGroup.string(User::kSelectedDirPathKey).has_value());
    EXPECT_TRUE(analytics.calls().empty());
  }

  ScopedLogCapture capture;
  TemporaryFolder temporary;
  devservice::DevService service;
  EnvironmentBasedConfig config = EnvironmentBasedConfig::current();
  ManualClock clock;
  EventLoopMainActor mainActor;
  TaskRunner taskRunner{1};
  FakeCredentialsStore credentialsStore;
  platform::http::CurlHttpClient http;
  RecordingUrlOpener opener;
  std::unique_ptr<Auth> auth;
  CurrentUserAccessProvider nobody;
  std::unique_ptr<Api::RequestCore> api;
  store::PersistentContainer container{temporary.path() / "app-group"};
  defaults::DefaultsSuite appGroup{temporary.path() / "app-group" / "suite.json"};
  UserObserver observer;
  // The volume's top, whose ".Trash-<uid>" is a Trash folder too.
  std::filesystem::path volumeTop = temporary.path();
  TrashFolders trash{temporary.path() / "data/Trash", ::getuid(),
                     [this](const std::filesystem::path&) { return volumeTop; }};
  LoginAttempts attempts;
  RecordingAnalytics analytics;
  std::vector<bool> fallbackChoices;
  std::vector<Stage> stagesSeen;
};

TEST_F(LoginProcessCoordinatorTest, ANewUserChoosesAFolderAndEndsSignedInWithItMade) {
  auto coordinator = makeCoordinator();
  EXPECT_EQ(coordinator->stage(), Stage::notStarted);

  startLogin(*coordinator);
  EXPECT_EQ(coordinator->stage(), Stage::waitingForDirectory);
  EXPECT_EQ(coordinator->userInfo()->displayName, "User One");
  EXPECT_EQ(coordinator->cdUserInfo(), std::nullopt);
  EXPECT_EQ(coordinator->syncDirectory(), std::nullopt);
  EXPECT_TRUE(loggedOnAuthentication("Login authorization successful"));

  // The chosen location's parents do not exist yet.
  const auto folder = temporary.path() / "home/ann/Documents/Tessary";
  coordinator->setSyncDirectory(folder);
  mainActor.runPending();
  EXPECT_EQ(coordinator->stage(), Stage::hasDirectory);
  EXPECT_TRUE(coordinator->syncDirectoryMustBeCreated());
  EXPECT_TRUE(loggedOnAuthentication("New sync directory chosen"));

  coordinator->finalizeLogin();
  EXPECT_TRUE(std::filesystem::is_directory(folder));

  const auto row = storedUserInfo();
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->displayName, "User One");
  EXPECT_EQ(row->email, "one@example.com");
  EXPECT_EQ(row->lastKnownSyncPath, folder.string());
  EXPECT_EQ(row->lastLogin, clock.now());
  const auto resolved = resolveBookmarkData(row->syncBookmark);
  ASSERT_TRUE(resolved.has_value());
  EXPECT_EQ(resolved->folder, folder);
  EXPECT_TRUE(loggedOnAuthentication("Path set for sync folder"));

  EXPECT_EQ(credentialsStore.record(), coordinator->access()->credentials);
  const auto user = User::current();
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(user->id(), "u1");
  EXPECT_EQ(user->syncDirectory(), folder);
  EXPECT_EQ(appGroup.string(User::kSelectedDirPathKey), folder.string());
  EXPECT_TRUE(loggedOnAuthentication("Login finalized"));

  EXPECT_THAT(analytics.calls(), ElementsAre("identify u1", "setPeopleProperties", "track Logged in"));
  EXPECT_THAT(analytics.peopleProperties(),
              ElementsAre(platform::analytics::Properties{{"$name", "User One"}, {"$email", "one@example.com"}}));
  EXPECT_TRUE(analytics.events().at(0).properties.empty());

  mainActor.runPending();
  EXPECT_EQ(coordinator->stage(), Stage::complete);
  EXPECT_TRUE(observer.isLoggedIn());
  EXPECT_EQ(observer.syncPath(), folder.string());
  EXPECT_THAT(stagesSeen, ElementsAre(Stage::waitingForDirectory, Stage::hasDirectory, Stage::complete));
  EXPECT_THAT(fallbackChoices, ElementsAre(false));
  EXPECT_FALSE(attempts.previousLoginFailed());
}

TEST_F(LoginProcessCoordinatorTest, AReturningUserWithAFolderOnRecordGoesStraightOnAndKeepsItsRows) {
  const auto folder = temporary.makeFolder("home/ann/Tessary");
  storeEarlierSignIn(folder);
  const auto before = storedUserInfo();
  clock.advance(3600s);

  auto coordinator = makeCoordinator();
  startLogin(*coordinator);
  EXPECT_EQ(coordinator->stage(), Stage::hasDirectory);
  EXPECT_EQ(coordinator->syncDirectory(), folder);
  EXPECT_EQ(coordinator->cdUserInfo(), before);
  EXPECT_FALSE(coordinator->syncDirectoryMustBeCreated());

  coordinator->finalizeLogin();
  mainActor.runPending();
  EXPECT_EQ(coordinator->stage(), Stage::complete);
  EXPECT_THAT(stagesSeen, ElementsAre(Stage::hasDirectory, Stage::complete));

  // The profile and the time are new; the folder the row names stays as it was, and nothing of the
  // earlier sync is erased.
  const auto row = storedUserInfo();
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->managedObjectId, before->managedObjectId);
  EXPECT_EQ(row->displayName, "User One");
  EXPECT_EQ(row->email, "one@example.com");
  EXPECT_EQ(row->lastLogin, clock.now());
  EXPECT_EQ(row->syncBookmark, before->syncBookmark);
  EXPECT_EQ(row->lastKnownSyncPath, before->lastKnownSyncPath);
  EXPECT_FALSE(loggedOnAuthentication("Path set for sync folder"));
  EXPECT_EQ(storedProjects(), 1u);
  EXPECT_EQ(store::CoreData(container, "u1").loadProjectAssets("p1").size(), 1u);
  EXPECT_EQ(User::current()->syncDirectory(), folder);
}

TEST_F(LoginProcessCoordinatorTest, AStoredFolderInTheTrashAsksForANewOneAndTheEarlierRowsAreErased) {
  const auto trashed = temporary.makeFolder("data/Trash/files/Tessary");
  storeEarlierSignIn(trashed);
  const auto before = storedUserInfo();

  auto coordinator = makeCoordinator();
  startLogin(*coordinator);
  EXPECT_EQ(coordinator->stage(), Stage::waitingForDirectory);
  EXPECT_EQ(coordinator->syncDirectory(), std::nullopt);
  EXPECT_EQ(coordinator->cdUserInfo(), before);

  const auto folder = temporary.path() / "home/ann/Tessary";
  coordinator->setSyncDirectory(folder);
  mainActor.runPending();
  coordinator->finalizeLogin();

  const auto row = storedUserInfo();
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->managedObjectId, before->managedObjectId);
  EXPECT_EQ(row->lastKnownSyncPath, folder.string());
  EXPECT_EQ(resolveBookmarkData(row->syncBookmark)->folder, folder);
  EXPECT_EQ(storedProjects(), 0u);
  EXPECT_TRUE(store::CoreData(container, "u1").loadProjectAssets("p1").empty());
  EXPECT_EQ(User::current()->syncDirectory(), folder);
}

// The folder an earlier sign-in recorded was moved away, and a new folder stands at its path. While
// no other user's bookmark names that new folder, it is taken as before; once it is another
// account's sync folder (its bookmark was made for it), the returning user chooses a folder as a new
// user does, so that the other account's folder is never synced as this user's.
TEST_F(LoginProcessCoordinatorTest, AFolderAtTheRecordedPathThatIsAnotherUsersIsNotTaken) {
  const auto folder = temporary.makeFolder("home/ann/Tessary");
  storeEarlierSignIn(folder);
  std::filesystem::rename(folder, temporary.path() / "home/ann/Tessary moved");
  std::filesystem::create_directories(folder);

  auto unclaimed = makeCoordinator();
  startLogin(*unclaimed);
  EXPECT_EQ(unclaimed->stage(), Stage::hasDirectory);
  EXPECT_EQ(unclaimed->syncDirectory(), folder);

  ASSERT_TRUE(store::CoreData(container, "u0").createUserInfo([&](store::CDUserInfo& row) {
    row.displayName = "Another Account";
    row.email = "another@example.com";
    row.lastKnownSyncPath = folder.string();
    row.lastLogin = clock.now();
    row.syncBookmark = *FolderBookmark::makeData(folder);
  }));
  auto claimed = makeCoordinator();
  startLogin(*claimed);
  EXPECT_EQ(claimed->stage(), Stage::waitingForDirectory);
  EXPECT_EQ(claimed->syncDirectory(), std::nullopt);
  EXPECT_EQ(storedProjects(), 1u);
}

TEST_F(LoginProcessCoordinatorTest, EveryStepOutOfOrderIsRefusedAndChangesNothing) {
  const auto folder = temporary.path() / "Tessary";
  auto coordinator = makeCoordinator();
  const auto refused = [&](const std::function<void()>& step) {
    const Stage stage = coordinator->stage();
    try {
      step();
      ADD_FAILURE() << "a step out of order ran in stage " << static_cast<int>(stage);
    } catch (const LoginError& error) {
      EXPECT_EQ(error, LoginError::wrongStage());
      EXPECT_STREQ(error.what(), "Method called out of order");
    }
    mainActor.runPending();
    EXPECT_EQ(coordinator->stage(), stage);
  };
  const auto setFolder = [&] { coordinator->setSyncDirectory(folder); };
  const auto finalize = [&] { coordinator->finalizeLogin(); };

  refused(setFolder);
  refused(finalize);
  EXPECT_TRUE(opener.urls().empty());

  startLogin(*coordinator);
  ASSERT_EQ(coordinator->stage(), Stage::waitingForDirectory);
  refused([&] { startLogin(*coordinator); });
  refused(finalize);
  EXPECT_EQ(opener.urls().size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(folder));
  expectNotSignedIn();

  // A step is refused until the stage change before it has arrived.
  coordinator->setSyncDirectory(folder);
  EXPECT_THROW(coordinator->finalizeLogin(), LoginError);
  mainActor.runPending();
  ASSERT_EQ(coordinator->stage(), Stage::hasDirectory);
  refused([&] { startLogin(*coordinator); });
  refused(setFolder);
  EXPECT_FALSE(std::filesystem::exists(folder));
  expectNotSignedIn();

  coordinator->finalizeLogin();
  // A second Done before the first one's stage arrived.
  try {
    coordinator->finalizeLogin();
    ADD_FAILURE() << "the sign-in was finished twice";
  } catch (const LoginError& error) {
    EXPECT_EQ(error, LoginError::wrongStage());
  }
  mainActor.runPending();
  ASSERT_EQ(coordinator->stage(), Stage::complete);
  refused([&] { startLogin(*coordinator); });
  refused(setFolder);
  refused(finalize);
  EXPECT_THAT(analytics.calls(), ElementsAre("identify u1", "setPeopleProperties", "track Logged in"));
  EXPECT_EQ(opener.urls().size(), 1u);
}

TEST_F(LoginProcessCoordinatorTest, ACancelledSignInIsRememberedAndTheNextOneUsesTheBrowserFallback) {
  auto coordinator = makeCoordinator();
  try {
    startLogin(*coordinator, Browser::isCancelled);
    ADD_FAILURE() << "a cancelled sign-in went on";
  } catch (const identity::WebAuthError& error) {
    EXPECT_EQ(error.errorCase(), identity::WebAuthError::Case::userCancelled);
  }
  EXPECT_TRUE(attempts.previousLoginFailed());
  EXPECT_EQ(coordinator->stage(), Stage::notStarted);
  EXPECT_FALSE(coordinator->access().has_value());

  // The same call may be tried again; from now on the fallback is chosen.
  startLogin(*coordinator);
  EXPECT_EQ(coordinator->stage(), Stage::waitingForDirectory);
  EXPECT_THAT(fallbackChoices, ElementsAre(false, true));

  auto next = makeCoordinator();
  startLogin(*next);
  EXPECT_THAT(fallbackChoices, ElementsAre(false, true, true));
}

TEST_F(LoginProcessCoordinatorTest, TheSheetCancelledTwiceChoosesTheBrowserFallback) {
  attempts.recordCancel();
  auto first = makeCoordinator();
  startLogin(*first);
  attempts.recordCancel();
  auto second = makeCoordinator();
  startLogin(*second);
  EXPECT_THAT(fallbackChoices, ElementsAre(false, true));
  EXPECT_FALSE(attempts.previousLoginFailed());
}

TEST_F(LoginProcessCoordinatorTest, AFailedProfileRequestKeepsTheStageAndIsNoFailedSignIn) {
  service.answerWith({"GET", "/v0.1/users/me"}, {503, "busy", "text/plain"});
  auto coordinator = makeCoordinator();
  try {
    startLogin(*coordinator);
    ADD_FAILURE() << "went on without a profile";
  } catch (const Api::ApiError& error) {
    EXPECT_EQ(error.statusCode(), 503);
  }
  EXPECT_EQ(coordinator->stage(), Stage::notStarted);
  EXPECT_TRUE(coordinator->access().has_value());
  EXPECT_EQ(coordinator->userInfo(), std::nullopt);
  EXPECT_FALSE(attempts.previousLoginFailed());
  EXPECT_TRUE(stagesSeen.empty());

  service.clearFaults();
  startLogin(*coordinator);
  EXPECT_EQ(coordinator->stage(), Stage::waitingForDirectory);
  EXPECT_THAT(fallbackChoices, ElementsAre(false, false));
}

TEST_F(LoginProcessCoordinatorTest, ATokenWithoutTheUserIdClaimKeepsTheStage) {
  config.auth0UserIdClaim = "https://tessary.example.com/claims/no_such_claim";
  auto coordinator = makeCoordinator();
  try {
    startLogin(*coordinator);
    ADD_FAILURE() << "went on without a user id";
  } catch (const Auth::AuthError& error) {
    EXPECT_EQ(error, Auth::AuthError::tokenMissingUserId());
  }
  EXPECT_EQ(coordinator->stage(), Stage::notStarted);
  EXPECT_FALSE(attempts.previousLoginFailed());
  for (const auto& request : service.requests()) EXPECT_NE(request.target, "/v0.1/users/me");
}

// The chosen folder cannot be made there: nothing is written, and the sign-in goes back to
// choosing a folder, so that another place can be chosen without signing in again.
TEST_F(LoginProcessCoordinatorTest, AFolderThatCannotBeMadeLeavesEverythingAsItWasAndAsksAgain) {
  const auto existing = temporary.makeFolder("home/ann/Tessary");
  storeEarlierSignIn(existing);
  std::filesystem::remove(existing);
  const auto before = storedUserInfo();
  std::ofstream(temporary.path() / "home/ann/plain-file") << "not a folder";

  auto coordinator = readyToFinalize(temporary.path() / "home/ann/plain-file/Tessary");
  EXPECT_THROW(coordinator->finalizeLogin(), std::filesystem::filesystem_error);
  mainActor.runPending();
  EXPECT_EQ(coordinator->stage(), Stage::waitingForDirectory);
  EXPECT_EQ(coordinator->syncDirectory(), std::nullopt);
  EXPECT_EQ(storedUserInfo(), before);
  EXPECT_EQ(storedProjects(), 1u);
  expectNotSignedIn();

  // Another place, without a new startLogin.
  const auto elsewhere = temporary.path() / "home/ann/Music/Tessary";
  coordinator->setSyncDirectory(elsewhere);
  mainActor.runPending();
  coordinator->finalizeLogin();
  mainActor.runPending();
  EXPECT_EQ(coordinator->stage(), Stage::complete);
  EXPECT_TRUE(std::filesystem::is_directory(elsewhere));
  ASSERT_NE(User::current(), nullptr);
  EXPECT_EQ(User::current()->syncDirectory(), elsewhere);
}

TEST_F(LoginProcessCoordinatorTest, AFolderThatVanishedBeforeDoneIsNoSyncDirectory) {
  const auto folder = temporary.makeFolder("home/ann/Tessary");
  storeEarlierSignIn(folder);
  const auto before = storedUserInfo();
  auto coordinator = makeCoordinator();
  startLogin(*coordinator);
  ASSERT_EQ(coordinator->stage(), Stage::hasDirectory);
  std::filesystem::remove(folder);

  try {
    coordinator->finalizeLogin();
    ADD_FAILURE() << "finished without a folder";
  } catch (const LoginError& error) {
    EXPECT_EQ(error, LoginError::syncDirectoryNotSet());
    EXPECT_STREQ(error.what(), "No sync directory was set");
  }
  EXPECT_EQ(coordinator->stage(), Stage::hasDirectory);
  EXPECT_EQ(storedUserInfo(), before);
  expectNotSignedIn();
}

TEST_F(LoginProcessCoordinatorTest, AnEmptyFolderIsNoSyncDirectory) {
  auto coordinator = readyToFinalize({});
  try {
    coordinator->finalizeLogin();
    ADD_FAILURE() << "finished without a folder";
  } catch (const LoginError& error) {
    EXPECT_EQ(error, LoginError::syncDirectoryNotSet());
  }
  EXPECT_EQ(storedUserInfo(), std::nullopt);
  expectNotSignedIn();
}

TEST_F(LoginProcessCoordinatorTest, CredentialsTheStoreRefusesAreOnlyLoggedAndTheSignInCompletes) {
  credentialsStore.setWritesFailing(true);
  auto coordinator = readyToFinalize(temporary.path() / "Tessary");
  coordinator->finalizeLogin();
  mainActor.runPending();

  EXPECT_TRUE(capture.log().contains("[!] Could not store credentials in keychain"));
  EXPECT_EQ(credentialsStore.record(), std::nullopt);
  // The sheet tells the user of it, with the keyring's reason.
  const auto notKept = coordinator->credentialsNotKept();
  ASSERT_TRUE(notKept.has_value());
  EXPECT_FALSE(notKept->noKeyringService);
  EXPECT_EQ(notKept->reason, "no Secret Service");
  EXPECT_EQ(coordinator->stage(), Stage::complete);
  ASSERT_NE(User::current(), nullptr);
  EXPECT_THAT(analytics.calls(), ElementsAre("identify u1", "setPeopleProperties", "track Logged in"));
}

TEST_F(LoginProcessCoordinatorTest, AUserThatCannotBeBuiltLeavesTheRowAndCredentialsWrittenAndARetryUpdatesTheRow) {
  // A location inside the volume's Trash: made and recorded, but never a sync folder.
  const auto folder = temporary.path() / (".Trash-" + std::to_string(::getuid())) / "files/Tessary";
  auto coordinator = readyToFinalize(folder);
  try {
    coordinator->finalizeLogin();
    ADD_FAILURE() << "a folder in the Trash became the sync folder";
  } catch (const UserError& error) {
    EXPECT_EQ(error, UserError::couldNotRestoreUrl());
  }
  mainActor.runPending();
  EXPECT_EQ(coordinator->stage(), Stage::hasDirectory);
  const auto first = storedUserInfo();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->lastKnownSyncPath, folder.string());
  EXPECT_EQ(credentialsStore.record(), coordinator->access()->credentials);
  EXPECT_EQ(User::current(), nullptr);
  EXPECT_TRUE(analytics.calls().empty());

  // The volume is seen elsewhere now, so that place is no Trash; the same call is tried again.
  volumeTop = temporary.path() / "elsewhere";
  clock.advance(60s);
  coordinator->finalizeLogin();
  mainActor.runPending();
  EXPECT_EQ(coordinator->stage(), Stage::complete);
  const auto second = storedUserInfo();
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->managedObjectId, first->managedObjectId);
  EXPECT_EQ(second->lastLogin, clock.now());
}

TEST_F(LoginProcessCoordinatorTest, AProfileWithoutAnEmailSignsInWithAnEmptyOne) {
  service.seedUser({"u2", "No Mail", std::nullopt, {}, {}});
  service.signInAs("u2");
  auto coordinator = readyToFinalize(temporary.path() / "Tessary");
  coordinator->finalizeLogin();

  const auto row = store::CoreData(container, "u2").loadUserInfo();
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->email, "");
  ASSERT_NE(User::current(), nullptr);
  EXPECT_EQ(User::current()->id(), "u2");
  EXPECT_THAT(analytics.peopleProperties(),
              ElementsAre(platform::analytics::Properties{{"$name", "No Mail"}, {"$email", ""}}));
}

}  // namespace
}  // namespace tessary::test
