/*
 * Checks that Access::userId reads the configured claim as text and throws tokenMissingUserId when
 * that claim is absent, not a string or under a near name, while a malformed token fails with the
 * JWT error instead.
 */
#include <gtest/gtest.h>

#include "accounts/auth.h"
#include "platform/jwt/jwt_claims.h"
#include "tests/accounts/auth_harness.h"

namespace tessary::test {
namespace {

Auth::Access accessWithToken(std::string token) {
  // userId only reads the token, so the expiry and the credentials are left default.
  return {Clock::WallTime{}, std::move(token), {}};
}

TEST(AuthAccessTest, UserIdIsTheTextClaimOfTheConfiguredName) {
  const auto config = identityTestConfig();
  EXPECT_EQ(accessWithToken(jwtWithClaims({{kUserIdClaim, "1234"}, {"sub", "auth0|x"}})).userId(config), "1234");

  const nlohmann::json missing[] = {
      {{"sub", "auth0|x"}},
      {{kUserIdClaim, 1234}},
      {{kUserIdClaim, nullptr}},
      {{kUserIdClaim, {"1234"}}},
      // The claim's name must match exactly.
      {{"https://tessary.example.com/claims/user_id", "1234"}},
  };
  for (const auto& claims : missing) {
    try {
      accessWithToken(jwtWithClaims(claims)).userId(config);
      // Reaching this line means userId returned for claims that should have made it throw.
      ADD_FAILURE() << claims.dump() << ": no error";
    } catch (const Auth::AuthError& error) {
      EXPECT_EQ(error, Auth::AuthError::tokenMissingUserId()) << claims.dump();
    }
  }
  EXPECT_THROW(accessWithToken("not a token").userId(config), platform::jwt::JwtError);
}

}  // namespace
}  // namespace tessary::test
