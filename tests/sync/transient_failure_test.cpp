// Which failures of a real pass against the devservice a later try may mend: only those make the
// supervisor try again soon.
#include <gtest/gtest.h>

#include <string>

#include "tests/sync/real_pass_fixture.h"

namespace tessary::test {
namespace {

class TransientFailureTest : public RealPassFixture {};

TEST_F(TransientFailureTest, OnlyAServerErrorOrNoAnswerMakesAPassTransientlyFailed) {
  struct Case {
    const char* name;
    devservice::Route route;
    int status;
    bool transient;
  };
  const Case cases[] = {
      {"an upload answered 500", {"POST", "/v0.1/assets"}, 500, true},
      {"an upload answered 503", {"POST", "/v0.1/assets"}, 503, true},
      {"the scrap list answered 502", {"GET", "/v0.1/assets"}, 502, true},
      {"an upload over the storage limit", {"POST", "/v0.1/assets"}, 413, false},
      {"an upload refused", {"POST", "/v0.1/assets"}, 403, false},
      {"the scrap list refused", {"GET", "/v0.1/assets"}, 404, false},
  };
  diskFileAt("new.txt", "n");
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    service.answerWith(testCase.route, {testCase.status, "{}"});
    EXPECT_EQ(runPass().hadTransientFailure, testCase.transient);
    service.clearFaults();
  }
  // No answer at all: nothing listens at the address any more.
  service.stop();
  EXPECT_TRUE(runPass().hadTransientFailure);
}

TEST_F(TransientFailureTest, APassThatSyncsEverythingHasNoTransientFailure) {
  diskFileAt("new.txt", "n");
  EXPECT_FALSE(runPass().hadTransientFailure);
  EXPECT_FALSE(runPass().hadTransientFailure);
}

}  // namespace
}  // namespace tessary::test
