// The real app on its desktop says so when its sync fails: the service stops answering while the
// first sync sends its files, the tray icon's tooltip and the main window's sync line (read as a
// screen reader reads it) say that syncing failed, why, for how many items and when it is tried
// next; once the service answers again the retry completes, the tooltip is the app's name alone
// and the line is gone.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/desktop_user_test.h"
#include "tests/e2e/screen_reader.h"
#include "tests/support/wait_for.h"

namespace tessary::e2e {
namespace {

using namespace std::chrono_literals;

class FailedPassLineTest : public DesktopUserTest {
 protected:
  void SetUp() override {
    DesktopUserTest::SetUp();
    // Before the app starts, which looks at its launch whether a screen reader is there.
    reader_ = std::make_unique<ScreenReader>();
  }

  // The main window's line that tells of a failed pass; empty while there is none.
  std::string mainWindowFailureLine() {
    const auto texts = reader_->texts("Tessary");
    const auto line = std::find_if(texts.begin(), texts.end(),
                                   [](const std::string& text) { return text.starts_with("Syncing failed"); });
    return line == texts.end() ? std::string() : *line;
  }

  // The tooltip as the tray host reads it; empty while the icon is not there.
  std::string toolTip() {
    try {
      return tray_->toolTip();
    } catch (const std::exception&) {
      return {};
    }
  }

  std::unique_ptr<ScreenReader> reader_;
};

TEST_F(FailedPassLineTest, TheTrayTooltipAndTheMainWindowSayThatSyncingFailedUntilAPassCompletes) {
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

  // "Settings" in the tray opens the main window, whose sync line says the same.
  ASSERT_NO_THROW(tray_->click("Settings"));
  std::string line;
  ASSERT_TRUE(test::waitFor([&] { return !(line = mainWindowFailureLine()).empty(); }, 60s))
      << "the main window does not tell of the failure";
  EXPECT_TRUE(line.starts_with("Syncing failed at ")) << line;
  // While the retry runs the line leaves out the next attempt ("Syncing now" says it).
  EXPECT_NE(line.find(": Transferred a partial file (3 items)."), std::string::npos) << line;

  // The retry, 30 seconds on, completes: the line goes.
  service_->clearFaults();
  ASSERT_TRUE(waitUntilInStep(180s)) << differences();
  ASSERT_TRUE(test::waitFor([&] { return toolTip().find("Syncing failed") == std::string::npos; }, 60s))
      << toolTip();
  EXPECT_NE(toolTip().find("'Tessary'"), std::string::npos) << toolTip();
  EXPECT_TRUE(test::waitFor([&] { return mainWindowFailureLine().empty(); }, 60s)) << mainWindowFailureLine();
  quitFromTray();
}

}  // namespace
}  // namespace tessary::e2e
