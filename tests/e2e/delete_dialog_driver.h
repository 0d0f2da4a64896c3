#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/x_display.h"

namespace tessary::e2e {

// The buttons of a delete dialog, in the order the dialog lays them out.
enum class DialogButton { cancelAndReplace, hide, deleteItems };

// The app's delete dialogs on the test's X display, answered as a user answers them: the window is
// found by its title and a button pressed from the keyboard.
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
  XDisplay display_;
};

}  // namespace tessary::e2e
