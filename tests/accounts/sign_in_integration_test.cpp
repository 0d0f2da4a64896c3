// Browser sign-in, renewal and the signed-in user's API calls against the devservice's identity
// provider and API on 127.0.0.1.
#include <gtest/gtest.h>

#include <future>

#include "accounts/authentication_error.h"
#include "accounts/current_user_access_provider.h"
#include "accounts/fallback_auth_user_agent.h"
#include "accounts/user.h"
#include "accounts/user_observer.h"
#include "api/access_rejected_error.h"
#include "api/sign_in_required_error.h"
#include "api/assets.h"
#include "api/users.h"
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
#include "tools/devservice/dev_service.h"

namespace tessary::test {
namespace {

using namespace std::chrono_literals;

class SignInIntegrationTest : public ::testing::Test {
 protected:
  SignInIntegrationTest() {
    service.seedUser({"u1", "User One", "one@example.com", {{"asset_storage", 50}}, {}});
    service.start();
    config.apiBaseUrl = service.baseUrl();
    config.auth0Domain = "127.0.0.1:" + std::to_string(service.port());
    auth = std::make_unique<Auth>(
        Auth::Platform{config, "com.lumarin.sync", store, http, opener, mainActor, taskRunner, clock});
  }
  ~SignInIntegrationTest() override {
    User::setCurrent(nullptr);
    FallbackAuthUserAgent::clearCurrent();
  }

  // Signs in as the browser would: the devservice's authorization page redirects at once to the
  // app's callback, which the app hands to the sign-in while the browser sign-in waits.
  Auth::Access signIn() {
    auto login = std::async(std::launch::async, [&] { return auth->login(true); });
    const auto ended = [&] { return login.wait_for(0s) == std::future_status::ready; };
    if (waitFor([&] { return !opener.urls().empty(); })) {
      const std::string url = opener.urls().at(0);
      const std::string origin = "http://127.0.0.1:" + std::to_string(service.port());
      EXPECT_TRUE(url.starts_with(origin + "/authorize?")) << url;
      const auto page = devservice::test::rawGet(service.port(), url.substr(origin.size()));
      EXPECT_EQ(page.status, 302);
      EXPECT_NE(FallbackAuthUserAgent::current(), nullptr);
      const auto location = page.headers.find("location");
      if (location != page.headers.end()) {
        EXPECT_TRUE(auth->webAuth().resume(location->second));
      }
    }
    if (!mainActor.runUntil(ended, kGenerousTimeout)) {
      ADD_FAILURE() << "the sign-in did not end";
      auth->webAuth().cancel();
      mainActor.runUntil(ended, kGenerousTimeout);
    }
    return login.get();
  }

  std::size_t tokenRequests() const {
    std::size_t count = 0;
    for (const auto& request : service.requests()) count += request.target == "/oauth/token";
    return count;
  }

  // Makes the signed-in user current over a store of its own, with the user-info row a finished
  // sign-in leaves (its sync folder exists).
  void makeCurrent(const Auth::Access& access) {
    container_ = std::make_unique<store::PersistentContainer>(temporary_.path() / "app-group");
    const auto syncFolder = temporary_.makeFolder("Tessary");
    store::CoreData(*container_, "u1").createUserInfo([&](store::CDUserInfo& row) {
      row.displayName = "User One";
      row.email = "one@example.com";
      row.lastKnownSyncPath = syncFolder.string();
      row.lastLogin = clock.now();
      row.syncBookmark = *FolderBookmark::makeData(syncFolder);
    });
    trash_ = std::make_unique<TrashFolders>(temporary_.path() / "Trash", 0,
                                            [](const auto&) { return std::filesystem::path(); });
    User::setCurrent(std::make_shared<User>(access, *auth, *container_, *trash_));
  }

  ScopedLogCapture capture;
  devservice::DevService service;
  EnvironmentBasedConfig config = EnvironmentBasedConfig::current();
  ManualClock clock;
  EventLoopMainActor mainActor;
  TaskRunner taskRunner{1};
  FakeCredentialsStore store;
  platform::http::CurlHttpClient http;
  RecordingUrlOpener opener;
  std::unique_ptr<Auth> auth;

 private:
  TemporaryFolder temporary_;
  std::unique_ptr<store::PersistentContainer> container_;
  std::unique_ptr<TrashFolders> trash_;
};

TEST_F(SignInIntegrationTest, SignsInRenewsAndStopsRenewingOnceTheRefreshTokenIsRevoked) {
  const Auth::Access access = signIn();
  EXPECT_EQ(access.userId(config), "u1");
  EXPECT_EQ(access.expiresAt, std::chrono::floor<std::chrono::seconds>(clock.now()) + 86400s);
  ASSERT_TRUE(access.credentials.refreshToken.has_value());

  CurrentUserAccessProvider nobody;
  const Api::RequestCore api(config, nobody, http);
  EXPECT_EQ(Api::Users::me(api, access.token).userId, "u1");

  ASSERT_TRUE(auth->credentialsManager().store(access.credentials));
  EXPECT_EQ(auth->getAccess(300s).token, access.token);
  EXPECT_EQ(tokenRequests(), 1u);

  clock.advance(86400s - 200s);
  const Auth::Access renewed = auth->getAccess(300s);
  EXPECT_EQ(tokenRequests(), 2u);
  EXPECT_NE(renewed.token, access.token);
  EXPECT_EQ(renewed.credentials.refreshToken, access.credentials.refreshToken);
  EXPECT_EQ(store.record(), renewed.credentials);
  EXPECT_EQ(Api::Users::me(api, renewed.token).userId, "u1");

  ASSERT_TRUE(service.revokeRefreshToken(*access.credentials.refreshToken));
  clock.advance(86400s);
  try {
    auth->getAccess(300s);
    ADD_FAILURE() << "renewed with a revoked refresh token";
  } catch (const identity::AuthenticationError& error) {
    EXPECT_EQ(error.code(), "invalid_grant");
  }
  EXPECT_EQ(store.record(), renewed.credentials);
}

TEST_F(SignInIntegrationTest, AnAccessTokenTheServiceRevokedIsRenewedAtTheNextCall) {
  const Auth::Access access = signIn();
  ASSERT_TRUE(auth->credentialsManager().store(access.credentials));
  makeCurrent(access);
  CurrentUserAccessProvider currentUser;
  const Api::RequestCore api(config, currentUser, http);

  // Valid for a day on the client's clock, but the service no longer takes it.
  ASSERT_TRUE(service.revokeToken(access.token));
  service.clearRequests();
  EXPECT_EQ(Api::Users::me(api).userId, "u1");
  const auto requests = service.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer " + access.token);
  EXPECT_EQ(requests[1].target, "/oauth/token");
  EXPECT_EQ(requests[2].header("Authorization"), "Bearer " + User::current()->access().token);
  EXPECT_NE(User::current()->access().token, access.token);
  EXPECT_EQ(store.record(), User::current()->access().credentials);

  // Revoked again, and the refresh token with it: only a new sign-in helps.
  const auto renewed = User::current()->access();
  ASSERT_TRUE(service.revokeToken(renewed.token));
  ASSERT_TRUE(service.revokeRefreshToken(*renewed.credentials.refreshToken));
  EXPECT_THROW(Api::Assets::list(api), Api::AccessRejectedError);
  EXPECT_EQ(User::current()->access().token, renewed.token);
}

TEST_F(SignInIntegrationTest, TheCurrentUserAuthorisesTheApiAndItsStorageIsShown) {
  service.setAccessTokenLifetime(600s);
  const Auth::Access access = signIn();
  ASSERT_TRUE(auth->credentialsManager().store(access.credentials));

  makeCurrent(access);

  CurrentUserAccessProvider currentUser;
  const Api::RequestCore api(config, currentUser, http);
  EXPECT_EQ(Api::Users::me(api).userId, "u1");
  EXPECT_EQ(tokenRequests(), 1u);

  // The token now expires within the 300 seconds every request wants.
  clock.advance(400s);
  UserObserver observer;
  auto refreshed = std::async(std::launch::async, [&] { observer.refreshStorage(mainActor, api); });
  ASSERT_TRUE(mainActor.runUntil([&] { return refreshed.wait_for(0s) == std::future_status::ready; },
                                 kGenerousTimeout));
  refreshed.get();
  EXPECT_EQ(tokenRequests(), 2u);
  EXPECT_NE(User::current()->access().token, access.token);
  EXPECT_EQ(observer.storageUsed(), 0);
  EXPECT_EQ(observer.storageLimit(), 50'000'000'000);
  EXPECT_EQ(observer.storageUsageText(), "0.00");
}

enum class Refusal { grantForgotten, anotherUsersToken };
enum class Renewal { beforeARequest, afterTheServiceRefusedTheToken };
struct RefusedRenewalCase {
  Refusal refusal;
  Renewal renewal;
};

std::string PrintToString(const RefusedRenewalCase& c) {
  return std::string(c.refusal == Refusal::grantForgotten ? "GrantForgotten" : "AnotherUsersToken") +
         (c.renewal == Renewal::beforeARequest ? "BeforeARequest" : "AfterTheServiceRefusedTheToken");
}

class RefusedRenewalTest : public SignInIntegrationTest, public ::testing::WithParamInterface<RefusedRenewalCase> {};

// The identity provider forgets the signed-in user's grant, or renews it into another user's access
// token. Whether the access is renewed before a request (it expires) or after the service refused
// it, nothing is sent with another user's token, the keychain keeps the user's own record, and the
// error says that only a new sign-in helps.
TEST_P(RefusedRenewalTest, NothingIsSentWithoutTheSignedInUsersOwnAccess) {
  const auto& c = GetParam();
  service.seedUser({"u2", "User Two", "two@example.com", {{"asset_storage", 50}}, {}});
  service.setAccessTokenLifetime(600s);
  const Auth::Access access = signIn();
  ASSERT_TRUE(auth->credentialsManager().store(access.credentials));
  makeCurrent(access);
  CurrentUserAccessProvider currentUser;
  const Api::RequestCore api(config, currentUser, http);

  if (c.refusal == Refusal::grantForgotten) {
    ASSERT_EQ(service.revokeRefreshTokensOf("u1"), 1u);
  } else {
    service.refreshAnswersAs("u1", "u2");
  }
  if (c.renewal == Renewal::beforeARequest) {
    clock.advance(400s);
  } else {
    ASSERT_TRUE(service.revokeToken(access.token));
  }
  service.clearRequests();

  std::exception_ptr refusal;
  try {
    Api::Assets::list(api);
    ADD_FAILURE() << "listed without access";
  } catch (const Api::SignInRequiredError& error) {
    EXPECT_EQ(c.renewal, Renewal::beforeARequest);
    refusal = error.refusal();
  } catch (const Api::AccessRejectedError& error) {
    EXPECT_EQ(c.renewal, Renewal::afterTheServiceRefusedTheToken);
    try {
      std::rethrow_exception(error.renewalError());
    } catch (const Api::SignInRequiredError& signIn) {
      refusal = signIn.refusal();
    } catch (...) {
      ADD_FAILURE() << "the renewal failed, but not for good: " << error.what();
    }
  }
  try {
    if (refusal) std::rethrow_exception(refusal);
  } catch (const identity::AuthenticationError& error) {
    EXPECT_EQ(c.refusal, Refusal::grantForgotten);
    EXPECT_EQ(error.code(), "invalid_grant");
  } catch (const Auth::AuthError& error) {
    EXPECT_EQ(c.refusal, Refusal::anotherUsersToken);
    EXPECT_EQ(error, Auth::AuthError::renewedForAnotherUser());
  }

  // One renewal, and no request but with the user's own token.
  EXPECT_EQ(tokenRequests(), 1u);
  for (const auto& request : service.requests()) {
    if (request.target == "/oauth/token") continue;
    EXPECT_EQ(request.header("Authorization"), "Bearer " + access.token) << request.target;
  }
  EXPECT_EQ(store.record(), access.credentials);
  EXPECT_EQ(User::current()->access().token, access.token);
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedRenewalTest,
                         ::testing::Values(RefusedRenewalCase{Refusal::grantForgotten, Renewal::beforeARequest},
                                           RefusedRenewalCase{Refusal::grantForgotten,
                                                              Renewal::afterTheServiceRefusedTheToken},
                                           RefusedRenewalCase{Refusal::anotherUsersToken, Renewal::beforeARequest},
                                           RefusedRenewalCase{Refusal::anotherUsersToken,
                                                              Renewal::afterTheServiceRefusedTheToken}),
                         [](const auto& info) { return PrintToString(info.param); });

}  // namespace
}  // namespace tessary::test
