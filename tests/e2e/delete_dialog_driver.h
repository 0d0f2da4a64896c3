#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tessary::e2e {

// The buttons of a delete dialog, in the order the dialog lays them out.
enum class DialogButton { cancelAndReplace, hide, deleteItems };

// The app's delete dialogs on the test's X display, answered as a user answers them: the window is
// found by its title and a button pressed from the keyboard, through xdotool (input from the X
// server's test extension, no hook inside the app).
class DeleteDialogDriver {
 public:
  // xdotool's output goes to files in `workFolder`.
  explicit DeleteDialogDriver(std::filesystem::path workFolder);

  // The X window ids of the visible delete dialogs ("Are you sure?"), waiting up to two minutes for
  // one to appear; empty when none did.
  std::vector<std::string> waitForDialogs();
  // The visible delete dialogs now.
  std::vector<std::string> openDialogs();
  // Gives `window` the keyboard focus and presses `button`: Shift+Tab reaches the last button
  // ("Delete") whether or not a button had the focus, and from there Tab wraps to the first
  // ("Cancel & Replace") and Shift+Tab goes back to "Hide". False when xdotool failed.
  bool press(const std::string& window, DialogButton button);

 private:
  // Runs xdotool with `arguments`; its standard output, or nullopt when it failed.
  std::optional<std::string> xdotool(const std::vector<std::string>& arguments);

  std::filesystem::path workFolder_;
  std::filesystem::path program_;
  int runs_ = 0;
};

}  // namespace tessary::e2e
