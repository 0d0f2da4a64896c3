// The real app on its desktop says so when its sync fails: the service stops answering while the
// first sync sends its files, the tray icon's tooltip says that syncing failed, why, for how many
// items and when it is tried next; once the service answers again the retry completes and the
// tooltip is the app's name alone.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/desktop_user_test.h"
#include "tests/support/wait_for.h"

namespace tessary::e2e {
namespace {

using namespace std::chrono_literals;

class FailedPassLineTest : public DesktopUserTest {
 protected:
  // The tooltip as the tray host reads it; empty while the icon is not there.
  std::string toolTip() {
    try {
      return tray_->toolTip();
    } catch (const std::exception&) {
      return {};
    }
  }
};

TEST_F(FailedPassLineTest, TheTrayTooltipSaysThatSyncingFailedUntilAPassCompletes) {
  for (int index = 1; index <= 3; ++index) writeLocalFile("scrap " + std::to_string(index) + ".txt", randomText(4000));
  // The service reads every upload and closes the connection without an answer.
  service_->dropRequests("POST", "/v0.1/assets", 1 << 20);
  session_->startApp();

  std::string shown;
  ASSERT_TRUE(test::waitFor(
      [&] {
        shown = toolTip();
        return shown.find("Syncing failed at ") != std::string::npos;
      },
      120s))
      << "the tooltip never told of the failure: " << shown;
  EXPECT_NE(shown.find("Tessary\\nSyncing failed at "), std::string::npos) << shown;
  EXPECT_NE(shown.find(": Transferred a partial file (3 items). Next attempt at "), std::string::npos) << shown;

  // The retry, 30 seconds on, completes: the line goes.
  service_->clearFaults();
  ASSERT_TRUE(waitUntilInStep(180s)) << differences();
  ASSERT_TRUE(test::waitFor([&] { return toolTip().find("Syncing failed") == std::string::npos; }, 60s))
      << toolTip();
  EXPECT_NE(toolTip().find("'Tessary'"), std::string::npos) << toolTip();
  quitFromTray();
}

}  // namespace
}  // namespace tessary::e2e
