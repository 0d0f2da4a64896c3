// The sign-in sheet of the real program on a virtual X display with no window manager, used from
// the keyboard as a user uses it: "Log in" in the main window; "Launch browser to log in" on a
// desktop that finds no browser, then again with one (a stand-in xdg-open keeps the page's address
// and the test plays the browser on the devservice's sign-in page); the callback handed to the
// running app by a second start of the program, as the desktop's handler of the scheme does; the
// folder chosen; Done. Each time the sign-in comes back, the app brings its main window to the
// front, and with no window manager nothing but the app keeps the sheet above it: a main window
// over its own modal sheet hides the sheet and takes no clicks, and the app looks frozen.
//
// The X server's own record of the top-level windows (each creation, restack, map and unmap, in the
// order it carried them out, listened to from before the app starts) is replayed at the end, so no
// moment falls between two looks: the main window may lie above its open sheet only until the
// server's very next step raises the sheet over it again, and whenever the sign-in came back the
// sheet ends on top.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/build_settings.h"
#include "foundation/environment_based_config.h"
#include "tests/e2e/app_session.h"
#include "tests/e2e/devservice_process.h"
#include "tests/e2e/e2e_settings.h"
#include "tests/e2e/window_stack.h"
#include "tests/e2e/x_display.h"
#include "tests/e2e/x_window_log.h"
#include "tests/support/wait_for.h"

namespace tessary::e2e {
namespace {

using namespace std::chrono_literals;

// The app's window titles, as xdotool patterns.
constexpr const char* kMainWindowTitle = "^Tessary$";
constexpr const char* kSheetTitle = "^Log in$";
constexpr const char* kChooserTitle = "^A Tessary folder will be created here to sync your files";

struct AppWindows {
  std::uint32_t main = 0;
  std::uint32_t sheet = 0;
};

std::uint32_t windowId(const std::string& xdotoolId) { return static_cast<std::uint32_t>(std::stoul(xdotoolId)); }

// Whether the main window or the sheet changed its place in the stack between two states (a move
// or a resize alone does not).
bool restacked(const WindowStack& before, const WindowStack& after, const AppWindows& windows) {
  return before.position(windows.main) != after.position(windows.main) ||
         before.position(windows.sheet) != after.position(windows.sheet);
}

bool mainWindowCoversSheet(const WindowStack& stack, const AppWindows& windows) {
  return stack.mapped(windows.sheet) && stack.mapped(windows.main) && stack.above(windows.main, windows.sheet);
}

// The last events up to `end`, for a failure message.
std::string history(const std::vector<XWindowEvent>& events, std::size_t end, const AppWindows& windows) {
  std::ostringstream text;
  text << "\n(main window " << windows.main << ", sheet " << windows.sheet << "; the server's events up to there:";
  for (std::size_t index = end > 30 ? end - 30 : 0; index < end && index < events.size(); ++index) {
    text << "\n  " << index << ": " << describe(events[index]);
  }
  text << ")";
  return text.str();
}

// Replays the server's record `events` over `stack`, the windows when the record began. Wherever the main window lies above its open sheet, the
// server's next event must raise the sheet above it again: the app raises the window and then its
// sheet, two requests in a row. From each of `comebacks` (a position in the record from which the
// app was awaited to bring its main window to the front), the first restack of either window, with
// the one that follows it when it left the main window on the sheet, ends with the sheet on top of
// every mapped window.
::testing::AssertionResult sheetStaysInFront(WindowStack stack, const std::vector<XWindowEvent>& events,
                                              const AppWindows& windows, const std::vector<std::size_t>& comebacks) {
  // The state before each event, and after the last.
  std::vector<WindowStack> states{stack};
  states.reserve(events.size() + 1);
  for (std::size_t index = 0; index < events.size(); ++index) {
    const bool coveredBefore = mainWindowCoversSheet(stack, windows);
    stack.apply(events[index]);
    states.push_back(stack);
    if (!coveredBefore || !mainWindowCoversSheet(stack, windows)) continue;
    // Two events in a row leave the main window over its open sheet.
    return ::testing::AssertionFailure() << "the main window stays above its open sign-in sheet after event "
                                         << index - 1 << history(events, index + 1, windows);
  }
  if (!events.empty() && mainWindowCoversSheet(stack, windows)) {
    return ::testing::AssertionFailure() << "the main window is left above its open sign-in sheet"
                                         << history(events, events.size(), windows);
  }
  for (const auto from : comebacks) {
    std::size_t index = from;
    while (index < events.size() && !restacked(states[index], states[index + 1], windows)) ++index;
    if (index == events.size()) {
      return ::testing::AssertionFailure() << "the app did not bring its windows to the front after event " << from
                                           << history(events, events.size(), windows);
    }
    if (mainWindowCoversSheet(states[index + 1], windows) && index + 1 < events.size()) ++index;
    if (states[index + 1].topMapped() != windows.sheet) {
      return ::testing::AssertionFailure() << "the sign-in sheet is not on top when the sign-in came back, at event "
                                           << index << history(events, index + 1, windows);
    }
  }
  return ::testing::AssertionSuccess();
}

// The browser's part: the devservice's sign-in page sends the browser on to the app's callback.
std::string callbackFrom(const std::string& page) {
  const std::string origin = EnvironmentBasedConfig::current().apiBaseUrl;
  if (!page.starts_with(origin + "/")) return {};
  httplib::Client client(origin);
  client.set_follow_location(false);
  const auto answer = client.Get(page.substr(origin.size()));
  if (!answer || answer->status != 302) return {};
  return answer->get_header_value("Location");
}

// A word in single quotes for the shell.
std::string quoted(const std::string& text) {
  std::string result = "'";
  for (const char character : text) result += character == '\'' ? std::string("'\\''") : std::string(1, character);
  return result + "'";
}

class SignInSheetStackingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    session_ = std::make_unique<AppSession>();
    service_ = std::make_unique<DevserviceProcess>(TESSARY_DEVSERVICE_PROGRAM, session_->workFolder() / "devservice.out");
    // The devservice's sign-in signs this user in; nobody is signed in on the app's side.
    service_->seedUser(kUserId, kReaderToken);
    desktop_ = session_->workFolder() / "desktop";
    std::filesystem::create_directory(desktop_);
    // xdg-open on this desktop: it keeps each address it is handed, one a line; while the marker
    // file is there it finds no browser, as on a machine without one.
    const auto opener = desktop_ / "xdg-open";
    std::ofstream(opener) << "#!/bin/sh\n"
                          << "printf '%s\\n' \"$1\" >> " << quoted(pagesFile().string()) << "\n"
                          << "if [ -e " << quoted(noBrowserFile().string()) << " ]; then\n"
                          << "  echo 'xdg-open: no method available for opening the address' >&2\n"
                          << "  exit 3\n"
                          << "fi\n";
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    session_->putProgramsFirst(desktop_);
  }

  void TearDown() override {
    if (HasFailure()) {
      const auto output = session_->outputSinceLaunch();
      std::cout << "app output (last 20000 characters):\n"
                << output.substr(output.size() > 20000 ? output.size() - 20000 : 0) << std::endl;
    }
    session_.reset();
    service_.reset();
  }

  std::filesystem::path pagesFile() const { return desktop_ / "pages"; }
  std::filesystem::path noBrowserFile() const { return desktop_ / "no browser"; }

  // The addresses the app handed to xdg-open so far.
  std::vector<std::string> pages() const {
    std::vector<std::string> lines;
    std::ifstream file(pagesFile());
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
  }

  std::unique_ptr<AppSession> session_;
  std::unique_ptr<DevserviceProcess> service_;
  std::filesystem::path desktop_;
};

TEST_F(SignInSheetStackingTest, TheSheetStaysAboveTheMainWindowWheneverTheSignInComesBack) {
  // Listening before the app starts: none of its windows' steps goes unseen.
  XWindowLog log;
  session_->startApp();
  XDisplay display(session_->workFolder());
  const auto mainWindows = display.waitForWindows({"--name", kMainWindowTitle});
  ASSERT_EQ(mainWindows.size(), 1u) << "no main window at a launch without a tray and without a user";
  AppWindows windows{.main = windowId(mainWindows.front())};

  // "Log in", the main window's first button, has the keyboard.
  ASSERT_TRUE(display.pressKeys(mainWindows.front(), {"space"}));
  const auto sheets = display.waitForWindows({"--name", kSheetTitle});
  ASSERT_EQ(sheets.size(), 1u) << "the sign-in sheet did not open";
  const std::string sheet = sheets.front();
  windows.sheet = windowId(sheet);

  // Whether the main window or the sheet changed its place in the stack from position `from` of the
  // record on. The wait also ends when the main window already lies over the open sheet, with
  // nothing left to raise it over (the replay at the end says so).
  const auto cameBackFrom = [&](std::size_t from) {
    return [&windows, from, &log](const std::vector<XWindowEvent>& events) {
      WindowStack stack(log.initialStack(), log.initiallyMapped());
      bool moved = false;
      for (std::size_t index = 0; index < events.size(); ++index) {
        const WindowStack before = stack;
        stack.apply(events[index]);
        if (index >= from && restacked(before, stack, windows)) moved = true;
      }
      return moved || mainWindowCoversSheet(stack, windows);
    };
  };
  std::vector<std::size_t> comebacks;

  // "Launch browser to log in", the sheet's default button, on a desktop that finds no browser: the
  // sign-in ends at once and the app comes back to the front.
  std::ofstream(noBrowserFile()).close();
  comebacks.push_back(log.events().size());
  ASSERT_TRUE(display.pressKeys(sheet, {"Return"}));
  ASSERT_TRUE(test::waitFor([&] { return pages().size() == 1; }, 60s)) << "the sign-in opened no page";
  ASSERT_TRUE(log.waitFor(cameBackFrom(comebacks.back())))
      << "the main window did not come to the front after the browser could not be opened";

  // Again, with a browser: the page opens, and signing in there sends the browser to the callback.
  std::filesystem::remove(noBrowserFile());
  ASSERT_TRUE(display.pressKeys(sheet, {"Return"}));
  ASSERT_TRUE(test::waitFor([&] { return pages().size() == 2; }, 60s)) << "the second sign-in opened no page";
  const std::string callback = callbackFrom(pages().back());
  ASSERT_TRUE(callback.starts_with(std::string(build::kBundleId) + ":")) << "the sign-in page did not send the browser to the app: " << callback;
  comebacks.push_back(log.events().size());
  ASSERT_TRUE(session_->startAgainWith({callback})) << "the running app did not take the callback";
  ASSERT_TRUE(log.waitFor(cameBackFrom(comebacks.back())))
      << "the main window did not come to the front after the callback";

  // The folder step: "Choose location" comes before Cancel, which has the keyboard.
  ASSERT_TRUE(display.pressKeys(sheet, {"shift+Tab", "space"}));
  const auto choosers = display.waitForWindows({"--name", kChooserTitle});
  ASSERT_EQ(choosers.size(), 1u) << "the folder chooser did not open";
  ASSERT_TRUE(display.typeText(choosers.front(), session_->home().string()));
  ASSERT_TRUE(display.pressKeys(choosers.front(), {"Return"}));
  const auto closed = [](std::uint32_t window) {
    return [window](const std::vector<XWindowEvent>& events) {
      return std::any_of(events.begin(), events.end(), [&](const auto& event) {
        return event.window == window &&
               (event.kind == XWindowEvent::Kind::unmapped || event.kind == XWindowEvent::Kind::destroyed);
      });
    };
  };
  ASSERT_TRUE(log.waitFor(closed(windowId(choosers.front())))) << "the folder chooser did not take the home folder";

  // Tessary started again from the desktop while the sheet is open: the running app shows its main
  // window. The program ends once the app took the request, and by then the app has also shown the
  // folder step the chooser left it at, which puts the keyboard on Cancel.
  comebacks.push_back(log.events().size());
  ASSERT_TRUE(session_->startAgainWith({})) << "the running app did not take the second start";
  ASSERT_TRUE(log.waitFor(cameBackFrom(comebacks.back())))
      << "the main window did not come to the front after the second start";

  // "Done", after Cancel: the sign-in ends and the sheet closes.
  ASSERT_TRUE(display.pressKeys(sheet, {"Tab", "space"}));
  ASSERT_TRUE(log.waitFor(closed(windows.sheet))) << "the sign-in sheet did not close after Done";
  EXPECT_TRUE(std::filesystem::is_directory(session_->syncFolder()));

  EXPECT_TRUE(sheetStaysInFront(WindowStack(log.initialStack(), log.initiallyMapped()), log.events(), windows,
                                comebacks));
}

}  // namespace
}  // namespace tessary::e2e
