// The ways into the app on a Linux desktop, used as a user uses them on the real program: a click
// on the tray icon (the tray host's Activate call) pops its menu up, as a click on a menu-bar item
// does; where no tray exists the main window opens at launch, and Ctrl+Q in it quits the app.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "tests/e2e/desktop_user_test.h"
#include "tests/e2e/x_display.h"
#include "tests/support/wait_for.h"

namespace tessary::e2e {
namespace {

using namespace std::chrono_literals;

// The main window's title, as an xdotool pattern.
constexpr const char* kMainWindowTitle = "^Tessary$";
// The app's windows, any of them (its menu has no title of its own), as an xdotool search.
const std::vector<std::string> kAnyAppWindow{"--classname", "^tessary$"};

// The app ended by itself with status 0.
::testing::AssertionResult quitCleanly(AppSession& session) {
  if (!session.waitForAppExit()) return ::testing::AssertionFailure() << "the app did not quit";
  const int status = session.exitStatus().value_or(-1);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return ::testing::AssertionFailure() << "the app ended with wait status " << status;
  }
  return ::testing::AssertionSuccess();
}

class TrayClickTest : public DesktopUserTest {};

TEST_F(TrayClickTest, aClickOnTheTrayIconPopsTheMenuUp) {
  // A server that holds a project: the first pass opens no welcome window.
  project("Notes");
  session_->startApp();
  ASSERT_TRUE(test::waitFor([&] { return tray_->registrations() >= 1 && session_->idle(1); }, 120s))
      << "the app's tray icon did not register, or its first pass did not end";
  XDisplay display(session_->workFolder());
  // The signed-in user is restored without a window: what shows next is the menu.
  ASSERT_TRUE(display.windows(kAnyAppWindow).empty());

  ASSERT_NO_THROW(tray_->activate());

  const auto shown = display.waitForWindows(kAnyAppWindow);
  ASSERT_EQ(shown.size(), 1u) << "no menu popped up";
  EXPECT_TRUE(display.isPopup(shown.front())) << "what showed is no menu";
  // It is the app's menu and it has the keyboard: Up reaches its last item, Quit.
  ASSERT_TRUE(display.pressKeys({"Up", "Return"}));
  EXPECT_TRUE(quitCleanly(*session_));
}

class WindowWithoutTrayTest : public EndToEndTest {};

TEST_F(WindowWithoutTrayTest, ctrlQInTheMainWindowQuits) {
  // No welcome window takes the keyboard from the main window.
  project("Notes");
  session_->startApp();
  XDisplay display(session_->workFolder());
  const auto shown = display.waitForWindows({"--name", kMainWindowTitle});
  ASSERT_EQ(shown.size(), 1u) << "no main window at launch without a tray";

  ASSERT_TRUE(display.pressKeys(shown.front(), {"ctrl+q"}));
  EXPECT_TRUE(quitCleanly(*session_));
}

}  // namespace
}  // namespace tessary::e2e
