#include "tests/e2e/delete_dialog_driver.h"

namespace tessary::e2e {
namespace {

// The dialog's window title, as an xdotool pattern (a regular expression).
constexpr const char* kTitlePattern = "^Are you sure\\?$";

}  // namespace

DeleteDialogDriver::DeleteDialogDriver(std::filesystem::path workFolder) : display_(std::move(workFolder)) {}

std::vector<std::string> DeleteDialogDriver::waitForDialogs() {
  return display_.waitForWindows({"--name", kTitlePattern});
}

std::vector<std::string> DeleteDialogDriver::openDialogs() { return display_.windows({"--name", kTitlePattern}); }

bool DeleteDialogDriver::press(const std::string& window, DialogButton button) {
  std::vector<std::string> keys{"shift+Tab"};
  if (button == DialogButton::cancelAndReplace) keys.push_back("Tab");
  if (button == DialogButton::hide) keys.push_back("shift+Tab");
  keys.push_back("space");
  return display_.pressKeys(window, keys);
}

}  // namespace tessary::e2e
