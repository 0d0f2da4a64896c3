#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tessary::e2e {

// The test's X display as a user at it sees and uses it, through xdotool and xwininfo: windows found by
// their title, keys sent from the X server's test extension (no hook inside the app).
class XDisplay {
 public:
  // xdotool's output goes to files in `workFolder`.
  explicit XDisplay(std::filesystem::path workFolder);

  // The ids of the visible windows that `search` (xdotool search options and pattern, such as
  // {"--name", "^Tessary$"}) finds, waiting up to two minutes for one to appear; empty when none did.
  std::vector<std::string> waitForWindows(const std::vector<std::string>& search);
  // The ids of the visible windows that `search` finds now.
  std::vector<std::string> windows(const std::vector<std::string>& search);
  // Gives `window` the keyboard focus and presses each of `keys` (xdotool key names, such as
  // "ctrl+q"); false when xdotool failed.
  bool pressKeys(const std::string& window, const std::vector<std::string>& keys);
  // Gives `window` the keyboard focus and types `text` there; false when xdotool failed.
  bool typeText(const std::string& window, const std::string& text);
  // Presses each of `keys` where the keyboard is now (an open menu holds it); false when xdotool
  // failed.
  bool pressKeys(const std::vector<std::string>& keys);
  // Whether `window` is a popup (a menu, a tooltip): a window the window manager does not place,
  // as X's override-redirect flag says.
  bool isPopup(const std::string& window);

 private:
  // Runs `program` with `arguments`; its standard output and error, or nullopt when it failed.
  std::optional<std::string> run(const std::filesystem::path& program, const std::vector<std::string>& arguments);
  std::optional<std::string> xdotool(const std::vector<std::string>& arguments);

  std::filesystem::path workFolder_;
  std::filesystem::path xdotool_;
  std::filesystem::path xwininfo_;
  int runs_ = 0;
};

}  // namespace tessary::e2e
