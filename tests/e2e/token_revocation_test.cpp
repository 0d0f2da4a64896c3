// The service stops taking the running app's access token (revoked or rotated on its side): the
// app renews it through the token endpoint at its next pass and goes on syncing, without a restart
// and without asking the user to sign in again.
#include <gtest/gtest.h>

#include "tests/e2e/e2e_fixture.h"
#include "tests/e2e/e2e_settings.h"
#include "tests/support/wait_for.h"

namespace tessary::e2e {
namespace {

using namespace std::chrono_literals;

class TokenRevocationTest : public EndToEndTest {
 protected:
  // The bearer token the app sent last; empty when it sent none.
  std::string appToken() {
    std::string token;
    for (const auto& request : service_->requests()) {
      for (const auto& header : request.at("headers")) {
        const std::string name = header.at(0).get<std::string>();
        const std::string value = header.at(1).get<std::string>();
        if ((name == "Authorization" || name == "authorization") && value.starts_with("Bearer ") &&
            value != std::string("Bearer ") + kReaderToken) {
          token = value.substr(7);
        }
      }
    }
    return token;
  }

  bool tokenEndpointCalled() {
    for (const auto& request : service_->requests())
      if (request.at("target") == "/oauth/token") return true;
    return false;
  }
};

TEST_F(TokenRevocationTest, ANewLocalFileIsUploadedAfterTheServiceRevokedTheAppsToken) {
  seedServerFile("Album", "intro.txt", randomText(4000));
  writeLocalFile("Album/notes.txt", randomText(3000));
  session_->startApp();
  ASSERT_TRUE(waitUntilInStep(300s)) << differences();
  ASSERT_TRUE(test::waitFor([&] { return session_->idle(1); }, 300s));

  const std::string revoked = appToken();
  ASSERT_FALSE(revoked.empty());
  // Valid for a day on the app's side; the service takes it no more.
  service_->revokeToken(revoked);
  service_->clearRequests();

  writeLocalFile("Album/after revocation.txt", randomText(6000));
  ASSERT_TRUE(waitUntilInStep(300s)) << differences();

  EXPECT_TRUE(session_->appRunning());
  EXPECT_TRUE(tokenEndpointCalled());
  const std::string renewed = appToken();
  EXPECT_FALSE(renewed.empty());
  EXPECT_NE(renewed, revoked);
  EXPECT_EQ(session_->outputSinceLaunch().find("Aborting sync, no active user"), std::string::npos);
}

}  // namespace
}  // namespace tessary::e2e
