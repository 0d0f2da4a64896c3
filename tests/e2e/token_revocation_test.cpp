// The service stops taking the running app's access token (revoked or rotated on its side): the
// app renews it through the token endpoint at its next pass and goes on syncing, without a restart
// and without asking the user to sign in again. When the renewal is refused for good (the identity
// provider forgot the grant, or renews it into another user's token), the app sends nothing more,
// changes nothing in the folder, shows the user signed out with "Log in", and a new sign-in as the
// same user resumes in the same folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "tests/e2e/desktop_user_test.h"
#include "tests/e2e/e2e_fixture.h"
#include "tests/e2e/e2e_settings.h"
#include "tests/e2e/screen_reader.h"
#include "tests/e2e/x_display.h"
#include "tests/support/wait_for.h"

namespace tessary::e2e {
namespace {

using namespace std::chrono_literals;

class TokenRevocationTest : public DesktopUserTest {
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

enum class Refusal { grantForgotten, anotherUsersToken };

class RefusedRenewalEndToEndTest : public TokenRevocationTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusedRenewalEndToEndTest, TheUserIsShownSignedOutWithNothingSentAndSignsInAgainToTheSameFolder) {
  constexpr const char* kOtherUser = "e2e-other-user";
  service_->seedUser(kOtherUser, "e2e-other-reader-token");
  const std::string otherProject = service_->seedProject(kOtherUser, "Not Yours");
  service_->seedAsset(kOtherUser, otherProject, "theirs.txt", "another user's file");
  seedServerFile("Album", "intro.txt", randomText(4000));
  writeLocalFile("Album/notes.txt", randomText(3000));
  // Before the app starts, which looks at its launch whether a screen reader is there.
  ScreenReader reader;
  session_->startApp();
  ASSERT_TRUE(waitUntilInStep(300s)) << differences();
  ASSERT_TRUE(test::waitFor([&] { return session_->idle(1) && tray_->registrations() >= 1; }, 300s));
  const auto signedInLabels = tray_->labels();
  EXPECT_EQ(std::count(signedInLabels.begin(), signedInLabels.end(), "Log out"), 1);
  // The user has the main window open, signed in, when the access is refused.
  ASSERT_NO_THROW(tray_->click("Settings"));
  std::vector<std::string> shown;
  const auto offers = [&](const std::string& text) { return std::find(shown.begin(), shown.end(), text) != shown.end(); };
  ASSERT_TRUE(test::waitFor(
      [&] {
        shown = reader.texts("Tessary");
        return offers("Log out");
      },
      60s))
      << "the main window shows: " << ::testing::PrintToString(shown);

  const std::string revoked = appToken();
  ASSERT_FALSE(revoked.empty());
  if (GetParam() == Refusal::grantForgotten) {
    service_->revokeRefreshTokensOf(kUserId);
  } else {
    service_->refreshAnswersAs(kUserId, kOtherUser);
  }
  // The service takes the app's token no more: the next request renews it.
  service_->revokeToken(revoked);
  service_->clearRequests();
  const auto passesBefore = session_->passesCompleted();

  // A new file, never sent: the change starts a pass.
  const std::string newFile = randomText(5000);
  std::filesystem::create_directories(session_->syncFolder() / "Album");
  std::ofstream(session_->syncFolder() / "Album" / "after refusal.txt") << newFile;
  const auto diskBefore = diskFiles(session_->syncFolder());
  ASSERT_TRUE(test::waitFor(
      [&] {
        const auto labels = tray_->labels();
        return std::find(labels.begin(), labels.end(), "Log in") != labels.end();
      },
      300s))
      << "the tray menu still offers to log out";
  ASSERT_TRUE(test::waitFor([&] { return session_->idle(passesBefore + 1); }, 300s));

  EXPECT_TRUE(session_->appRunning());
  EXPECT_EQ(tray_->labels(), (std::vector<std::string>{"About Tessary", "Open Tessary files", "Settings",
                                                      "Email support", "Log in", "Quit"}));
  // The main window is in front for the new sign-in, and offers it: "Log in", no greeting and no
  // "Log out".
  XDisplay display(session_->workFolder());
  EXPECT_FALSE(display.waitForWindows({"--name", "^Tessary$"}).empty()) << "no main window";
  EXPECT_TRUE(test::waitFor(
      [&] {
        shown = reader.texts("Tessary");
        return offers("Log in") && !offers("Log out");
      },
      60s))
      << "the main window shows: " << ::testing::PrintToString(shown);
  EXPECT_TRUE(std::none_of(shown.begin(), shown.end(), [](const auto& text) { return text.starts_with("Hello"); }))
      << ::testing::PrintToString(shown);
  // Nothing went out but with the refused token, and nothing changed on the service.
  EXPECT_TRUE(tokenEndpointCalled());
  for (const auto& request : service_->requests()) {
    if (request.at("target") == "/oauth/token") continue;
    EXPECT_EQ(request.at("method"), "GET") << request.at("target");
    for (const auto& header : request.at("headers")) {
      const std::string name = header.at(0).get<std::string>();
      if (name != "Authorization" && name != "authorization") continue;
      const std::string value = header.at(1).get<std::string>();
      EXPECT_TRUE(value == "Bearer " + revoked || value == std::string("Bearer ") + kReaderToken)
          << request.at("target") << " went out with another token";
    }
  }
  EXPECT_EQ(diskFiles(session_->syncFolder()), diskBefore);
  EXPECT_FALSE(std::filesystem::exists(session_->syncFolder() / "Not Yours"));
  EXPECT_NE(session_->outputSinceLaunch().find("Aborting sync, no active user"), std::string::npos);

  // "Log in" in the tray opens the sign-in.
  ASSERT_NO_THROW(tray_->click("Log in"));
  EXPECT_FALSE(display.waitForWindows({"--name", "^Log in$"}).empty()) << "no sign-in sheet";

  // Signed in again as the same user: the same folder, and the new file goes up once.
  quitFromTray();
  service_->refreshAnswersAs(kUserId, kUserId);
  ASSERT_TRUE(session_->signIn()) << session_->appOutput();
  expectFile("Album/after refusal.txt", newFile);
  session_->startApp();
  ASSERT_TRUE(waitUntilInStep(300s)) << differences();
  EXPECT_TRUE(dialogs_->openDialogs().empty());
}

INSTANTIATE_TEST_SUITE_P(Refusals, RefusedRenewalEndToEndTest,
                         ::testing::Values(Refusal::grantForgotten, Refusal::anotherUsersToken),
                         [](const auto& info) {
                           return info.param == Refusal::grantForgotten ? "GrantForgotten" : "AnotherUsersToken";
                         });

}  // namespace
}  // namespace tessary::e2e
