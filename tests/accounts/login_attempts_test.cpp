#include <gtest/gtest.h>

#include <string>

#include "accounts/login_attempts.h"
#include "accounts/login_error.h"

namespace tessary::test {
namespace {

TEST(LoginAttemptsTest, TheBrowserFallbackFollowsAFailedSignInOrTwoCancels) {
  struct Case {
    bool failed;
    int cancels;
    bool fallback;
  };
  for (const Case& c : {Case{false, 0, false}, Case{false, 1, false}, Case{false, 2, true},
                        Case{false, 3, true}, Case{true, 0, true}, Case{true, 1, true}}) {
    LoginAttempts attempts;
    if (c.failed) attempts.recordFailedLogin();
    for (int i = 0; i < c.cancels; ++i) attempts.recordCancel();
    EXPECT_EQ(attempts.loginCancelCount(), c.cancels);
    EXPECT_EQ(attempts.previousLoginFailed(), c.failed);
    EXPECT_EQ(attempts.useBrowserFallback(), c.fallback) << "failed " << c.failed << ", cancels " << c.cancels;
  }
}

TEST(LoginErrorTest, EachCaseHasItsText) {
  EXPECT_STREQ(LoginError::syncDirectoryNotSet().what(), "No sync directory was set");
  EXPECT_STREQ(LoginError::loginStagePropertiesMissing().what(), "Missing expected properties from previous stage");
  EXPECT_STREQ(LoginError::wrongStage().what(), "Method called out of order");
  EXPECT_NE(LoginError::wrongStage(), LoginError::syncDirectoryNotSet());
}

}  // namespace
}  // namespace tessary::test
