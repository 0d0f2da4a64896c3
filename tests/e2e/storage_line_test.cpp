// The storage line of the main window that opens at launch on a desktop without a tray: the window
// opens while the app still restores its signed-in user (here the version check is held by the
// service), and its storage figure is asked for once that user is there, so the request reaches the
// service instead of failing before it is sent.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/e2e_fixture.h"
#include "tests/e2e/x_display.h"
#include "tests/support/wait_for.h"

namespace tessary::e2e {
namespace {

class StorageLineTest : public EndToEndTest {
 protected:
  // Whether the service received a GET of `target`.
  bool received(const std::string& target) {
    for (const auto& request : service_->requests()) {
      if (request.at("method") == "GET" && request.at("target") == target) return true;
    }
    return false;
  }
};

TEST_F(StorageLineTest, theWindowOpenedDuringTheRestoreAsksForTheStorageOnceTheUserIsThere) {
  service_->holdAnswers("GET", "/native-support/macos");
  service_->clearRequests();
  session_->startApp();

  ASSERT_TRUE(test::waitFor([&] { return received("/native-support/macos"); })) << "the version check was not made";
  XDisplay display(session_->workFolder());
  ASSERT_FALSE(display.waitForWindows({"--name", "^Tessary$"}).empty()) << "no main window at launch";
  service_->clearFaults();

  EXPECT_TRUE(test::waitFor([&] { return received("/v0.1/users/me:counters") && received("/v0.1/users/me"); }))
      << "the storage figures were not asked for";
  EXPECT_EQ(session_->outputSinceLaunch().find("Could not refresh the storage"), std::string::npos);
}

}  // namespace
}  // namespace tessary::e2e
