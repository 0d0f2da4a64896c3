#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tessary::e2e {

// The test's X display as a user at it sees and uses it, through xdotool: windows found by their
// title, keys sent from the X server's test extension (no hook inside the app).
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

 private:
  // Runs xdotool with `arguments`; its standard output, or nullopt when it failed.
  std::optional<std::string> xdotool(const std::vector<std::string>& arguments);

  std::filesystem::path workFolder_;
  std::filesystem::path program_;
  int runs_ = 0;
};

}  // namespace tessary::e2e
