// Auth::getAccess and the credentials manager's renewal, over a fake store and token endpoint.
#include <gtest/gtest.h>

#include "accounts/authentication_error.h"
#include "accounts/credentials_manager_error.h"
#include "platform/secret_store/secret_store_error.h"
#include "tests/accounts/auth_harness.h"
#include "tests/accounts/concurrent_callers.h"
#include "tests/support/log_capture.h"

namespace tessary::test {
namespace {

using namespace std::chrono_literals;

// Each test gets its own harness and captures the log while it runs.
class AuthGetAccessTest : public ::testing::Test {
 protected:
  AuthHarness harness;
  ScopedLogCapture capture;
};

TEST_F(AuthGetAccessTest, WithoutARenewableRecordItThrowsCannotRenewAccessAndAsksNobody) {
  // In every case getAccess has no refresh token it can use: an empty one counts as none, and a
  // store that fails to load counts as nothing stored.
  const struct {
    const char* name;
    std::optional<AuthHarness::Credentials> record;
    bool storeFails;
  } cases[] = {
      {"nothing stored", std::nullopt, false},
      {"no refresh token", harness.record(3600s, std::nullopt), false},
      {"empty refresh token", harness.record(3600s, ""), false},
      {"store unreachable", harness.record(3600s), true},
  };
  for (const auto& c : cases) {
    harness.store.put(c.record);
    harness.store.setFailing(c.storeFails);
    try {
      harness.auth.getAccess(300s);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const Auth::AuthError& error) {
      EXPECT_EQ(error, Auth::AuthError::cannotRenewAccess()) << c.name;
    }
  }
  // None of the four cases reaches the token endpoint.
  EXPECT_TRUE(harness.tokenEndpoint.received().empty());
}

TEST_F(AuthGetAccessTest, RenewsOnlyWhatExpiresWithinTheMinimumValidity) {
  // The bound is inclusive: a record valid for exactly 300s is renewed, one valid for 301s is not,
  // and one that expired 60s ago is.
  const struct {
    std::chrono::seconds validFor;
    bool renews;
  } cases[] = {{200s, true}, {300s, true}, {301s, false}, {3600s, false}, {-60s, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.validFor.count());
    const auto stored = harness.record(c.validFor);
    harness.store.put(stored);
    // The endpoint's requests add up over the loop, so each case compares with the count taken
    // before it.
    const auto before = harness.tokenEndpoint.received().size();
    const std::string renewedToken = accessTokenFor("42", "renewed");
    // Only a case that renews queues a token answer.
    if (c.renews) harness.tokenEndpoint.answerTokens(renewedToken, 86400s);

    const Auth::Access access = harness.auth.getAccess(300s);

    if (c.renews) {
      ASSERT_EQ(harness.tokenEndpoint.received().size(), before + 1);
      EXPECT_EQ(access.token, renewedToken);
      // The expiry is the clock's now in whole seconds plus the 86400s in the endpoint's answer.
      EXPECT_EQ(access.expiresAt, std::chrono::floor<std::chrono::seconds>(harness.clock.now()) + 86400s);
      // The renewed record is stored, keeping the refresh token the provider did not replace.
      EXPECT_EQ(harness.store.record(), access.credentials);
      EXPECT_EQ(access.credentials.refreshToken, "refresh-1");
    } else {
      EXPECT_EQ(harness.tokenEndpoint.received().size(), before);
      EXPECT_EQ(access.token, stored.accessToken);
      EXPECT_EQ(access.credentials, stored);
    }
  }
}

TEST_F(AuthGetAccessTest, RenewalSendsTheRefreshGrantAndStoresAReplacedRefreshToken) {
  harness.store.put(harness.record(100s));
  // This answer replaces the refresh token with refresh-2.
  harness.tokenEndpoint.answerTokens(accessTokenFor("42", "renewed"), 3600s, "refresh-2");

  harness.auth.getAccess(300s);

  const auto received = harness.tokenEndpoint.received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].method, "POST");
  EXPECT_EQ(received[0].url, "https://login.tessary.example.com/oauth/token");
  // The grant sends the stored refresh token, refresh-1, with the configured client id.
  EXPECT_EQ(received[0].form, (std::map<std::string, std::string>{{"grant_type", "refresh_token"},
                                                                  {"client_id", harness.config.auth0ClientId},
                                                                  {"refresh_token", "refresh-1"}}));
  // A redirect could carry the refresh token to another host.
  EXPECT_FALSE(received[0].followRedirects);
  EXPECT_EQ(harness.store.record()->refreshToken, "refresh-2");
}

TEST_F(AuthGetAccessTest, AFailedRenewalIsThrownAndLeavesTheStoredRecord) {
  const auto stored = harness.record(100s);
  harness.store.put(stored);
  harness.tokenEndpoint.answerError(403, "invalid_grant", "Unknown or invalid refresh token.");

  try {
    harness.auth.getAccess(300s);
    ADD_FAILURE() << "no error";
  } catch (const identity::AuthenticationError& error) {
    EXPECT_EQ(error.statusCode(), 403);
    EXPECT_EQ(error.code(), "invalid_grant");
  }
  // The refused renewal leaves the expiring record stored, with its refresh token.
  EXPECT_EQ(harness.store.record(), stored);
}

TEST_F(AuthGetAccessTest, TokensThatWouldStillExpireTooSoonAreRefused) {
  harness.store.put(harness.record(100s));
  // The renewed token is valid for 200s, still under the 300s asked for, so getAccess throws
  // largeMinTtl rather than hand it out.
  harness.tokenEndpoint.answerTokens(accessTokenFor("42", "short"), 200s);
  try {
    harness.auth.getAccess(300s);
    ADD_FAILURE() << "no error";
  } catch (const identity::CredentialsManagerError& error) {
    EXPECT_EQ(error.errorCase(), identity::CredentialsManagerError::Case::largeMinTtl);
  }
}

TEST_F(AuthGetAccessTest, ConcurrentRenewalsShareOneRequest) {
  harness.store.put(harness.record(200s));
  const std::string renewedToken = accessTokenFor("42", "renewed");
  harness.tokenEndpoint.answerTokens(renewedToken, 3600s);
  // Holding the answer keeps the first renewal under way until the release.
  harness.tokenEndpoint.hold();
  ConcurrentCallers callers(harness);

  auto& first = callers.start(300s);
  // The first request reaching the endpoint shows that the renewal is under way.
  ASSERT_TRUE(waitFor([&] { return harness.tokenEndpoint.received().size() == 1; }));
  // The second caller comes while the first renewal is under way.
  const int loadsBefore = harness.store.loads();
  auto& second = callers.start(300s);
  // A new load shows that the second caller reached the store while the renewal was still held.
  ASSERT_TRUE(waitFor([&] { return harness.store.loads() > loadsBefore; }));
  harness.tokenEndpoint.release();

  EXPECT_EQ(ConcurrentCallers::answerOf(first).token, renewedToken);
  EXPECT_EQ(ConcurrentCallers::answerOf(second).token, renewedToken);
  // Both callers got the one answer, and only one request went out.
  EXPECT_EQ(harness.tokenEndpoint.received().size(), 1u);
}

// A caller that read the expiring record before another caller's renewal ended, and looks for a
// renewal under way only after it ended, uses that renewal instead of sending a second request:
// the refresh token it read may already be replaced. The same when the keychain refused the
// renewed record, which then lives in memory only.
TEST(AuthGetAccessRenewalTest, ACallerThatReadBeforeAnotherRenewalEndedUsesThatRenewal) {
  for (const bool writesFail : {false, true}) {
    SCOPED_TRACE(writesFail ? "the keychain refuses the renewed record" : "the keychain stores it");
    AuthHarness harness;
    harness.store.put(harness.record(200s));
    harness.store.setWritesFailing(writesFail);
    const std::string renewedToken = accessTokenFor("42", "renewed");
    harness.tokenEndpoint.answerTokens(renewedToken, 3600s, "refresh-2");
    // The late caller's first load asks whether renewal is possible; its second reads the record.
    harness.store.holdLoad(2);
    ConcurrentCallers callers(harness);

    // The late caller starts first and stops at its second load; the renewing caller then goes
    // through its whole renewal.
    auto& late = callers.start(300s);
    ASSERT_TRUE(waitFor([&] { return harness.store.loadIsHeld(); }));
    auto& renewing = callers.start(300s);
    // The renewing caller has finished while the late one is still held, so the renewal has ended
    // before the late caller goes on.
    EXPECT_EQ(ConcurrentCallers::answerOf(renewing).token, renewedToken);
    // Releasing the load now makes the late caller go on only after the renewal has ended, the
    // case the test is named for.
    harness.store.releaseLoad();

    EXPECT_EQ(ConcurrentCallers::answerOf(late).token, renewedToken);
    // One request in all: the late caller did not send refresh-1 a second time.
    EXPECT_EQ(harness.tokenEndpoint.received().size(), 1u);
  }
}

TEST_F(AuthGetAccessTest, LogsTheLoadWithoutAnyToken) {
  const auto stored = harness.record(100s);
  harness.store.put(stored);
  const std::string renewedToken = accessTokenFor("42", "renewed");
  harness.tokenEndpoint.answerTokens(renewedToken, 3600s, "refresh-2");

  harness.auth.getAccess(300s);

  // The load is logged once under authentication, among the entries below the minimum level.
  EXPECT_EQ(capture.belowMinimum().texts("authentication"),
            std::vector<std::string>{"Loaded or renewed credentials from keychain"});
  // Both the logged entries and those below the minimum are searched for the stored, renewed and
  // refresh tokens.
  for (const auto& entries : {capture.log().entries(), capture.belowMinimum().entries()}) {
    for (const auto& entry : entries) {
      for (const std::string& secret : {stored.accessToken, renewedToken, std::string("refresh-1"),
                                       std::string("refresh-2")}) {
        EXPECT_EQ(entry.text.find(secret), std::string::npos) << entry.text;
      }
    }
  }
}

}  // namespace
}  // namespace tessary::test
