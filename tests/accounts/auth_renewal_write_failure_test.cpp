// A renewal whose record the keychain does not take: the renewed access is used all the same, and the
// renewed record, whose refresh token may have replaced the stored one, stays in use from memory
// until a write to the keychain succeeds.
#include <gtest/gtest.h>

#include "accounts/credentials_manager.h"
#include "tests/accounts/auth_harness.h"
#include "tests/support/log_capture.h"

namespace tessary::test {
namespace {

using namespace std::chrono_literals;

std::string formRefreshToken(const FakeTokenEndpoint::Received& request) {
  const auto field = request.form.find("refresh_token");
  return field == request.form.end() ? "" : field->second;
}

TEST(AuthRenewalWriteFailureTest, TheRenewedRecordStaysInUseUntilTheKeychainTakesIt) {
  for (const bool keychainUnreachable : {false, true}) {
    SCOPED_TRACE(keychainUnreachable ? "then the keychain cannot be read either" : "reads still work");
    ScopedLogCapture capture;
    AuthHarness harness;
    const auto stored = harness.record(100s);
    harness.store.put(stored);
    harness.store.setWritesFailing(true);
    const std::string firstToken = accessTokenFor("42", "first renewal");
    const std::string secondToken = accessTokenFor("42", "second renewal");
    harness.tokenEndpoint.answerTokens(firstToken, 3600s, "refresh-2");
    harness.tokenEndpoint.answerTokens(secondToken, 3600s, "refresh-3");

    const Auth::Access renewed = harness.auth.getAccess(300s);
    EXPECT_EQ(renewed.token, firstToken);
    EXPECT_EQ(renewed.credentials.refreshToken, "refresh-2");
    EXPECT_EQ(harness.store.record(), stored);
    EXPECT_EQ(capture.log().texts("authentication"),
              std::vector<std::string>{
                  "[!!] Could not store the renewed credentials in the keychain; they are kept in memory "
                  "and stored again at the next renewal: no Secret Service"});

    // The stored record would need renewing; the one in memory does not.
    harness.store.setFailing(keychainUnreachable);
    EXPECT_EQ(harness.auth.getAccess(300s).credentials, renewed.credentials);
    EXPECT_EQ(harness.tokenEndpoint.received().size(), 1u);

    harness.store.setFailing(false);
    harness.store.setWritesFailing(false);
    harness.clock.advance(3400s);
    const Auth::Access renewedAgain = harness.auth.getAccess(300s);

    const auto received = harness.tokenEndpoint.received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(formRefreshToken(received[1]), "refresh-2");
    EXPECT_EQ(renewedAgain.token, secondToken);
    EXPECT_EQ(harness.store.record(), renewedAgain.credentials);
    EXPECT_EQ(harness.store.record()->refreshToken, "refresh-3");

    for (const auto& entries : {capture.log().entries(), capture.belowMinimum().entries()}) {
      for (const auto& entry : entries) {
        for (const std::string& secret : {stored.accessToken, firstToken, secondToken, std::string("refresh-1"),
                                         std::string("refresh-2"), std::string("refresh-3")}) {
          EXPECT_EQ(entry.text.find(secret), std::string::npos) << entry.text;
        }
      }
    }
  }
}

// Once the keychain took a record or lost it at log out, the renewed record in memory no longer
// counts: it belongs to what was replaced.
TEST(AuthRenewalWriteFailureTest, ARecordKeptInMemoryGivesWayToAStoredSignInAndToLogOut) {
  const struct {
    const char* name;
    bool signsIn;
  } cases[] = {{"a new sign-in is stored", true}, {"log out", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AuthHarness harness;
    harness.store.put(harness.record(100s));
    harness.store.setWritesFailing(true);
    harness.tokenEndpoint.answerTokens(accessTokenFor("42", "renewed"), 3600s, "refresh-2");
    harness.auth.getAccess(300s);
    harness.store.setWritesFailing(false);

    if (c.signsIn) {
      const auto signIn = harness.record(7200s, "refresh-signed-in", "43");
      ASSERT_TRUE(harness.auth.credentialsManager().store(signIn));
      EXPECT_EQ(harness.auth.getAccess(300s).credentials, signIn);
    } else {
      auto deleted = harness.auth.clearCredentials();
      ASSERT_EQ(deleted.wait_for(kGenerousTimeout), std::future_status::ready);
      EXPECT_TRUE(deleted.get());
      EXPECT_FALSE(harness.auth.credentialsManager().canRenew());
      EXPECT_THROW(harness.auth.getAccess(300s), Auth::AuthError);
    }
    EXPECT_EQ(harness.tokenEndpoint.received().size(), 1u);
  }
}

}  // namespace
}  // namespace tessary::test
