#include "tests/e2e/delete_dialog_driver.h"

#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/e2e/child_process.h"
#include "tests/e2e/program_on_path.h"

namespace tessary::e2e {
namespace {

// The dialog's window title, as an xdotool pattern (a regular expression).
constexpr const char* kTitlePattern = "^Are you sure\\?$";

// The window ids among xdotool's output lines.
std::vector<std::string> windowIds(const std::string& text) {
  std::vector<std::string> found;
  std::stringstream stream(text);
  for (std::string line; std::getline(stream, line);) {
    if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) found.push_back(line);
  }
  return found;
}

}  // namespace

DeleteDialogDriver::DeleteDialogDriver(std::filesystem::path workFolder)
    : workFolder_(std::move(workFolder)), program_(programOnPath("xdotool")) {}

std::optional<std::string> DeleteDialogDriver::xdotool(const std::vector<std::string>& arguments) {
  const auto output = workFolder_ / ("xdotool-" + std::to_string(++runs_) + ".out");
  // Standard output and error share the file: callers pick the lines they expect (window ids).
  ChildProcess tool(program_, arguments, currentEnvironment(), output);
  const auto status = tool.waitForExit();
  if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) return std::nullopt;
  std::ifstream file(output);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

std::vector<std::string> DeleteDialogDriver::waitForDialogs() {
  // --sync makes xdotool wait until a window matches; the child's own bound ends the wait.
  const auto found = xdotool({"search", "--sync", "--onlyvisible", "--name", kTitlePattern});
  return found ? windowIds(*found) : std::vector<std::string>{};
}

std::vector<std::string> DeleteDialogDriver::openDialogs() {
  const auto found = xdotool({"search", "--onlyvisible", "--name", kTitlePattern});
  return found ? windowIds(*found) : std::vector<std::string>{};
}

bool DeleteDialogDriver::press(const std::string& window, DialogButton button) {
  if (!xdotool({"windowfocus", "--sync", window})) return false;
  std::vector<std::string> keys{"key", "--clearmodifiers", "shift+Tab"};
  if (button == DialogButton::cancelAndReplace) keys.push_back("Tab");
  if (button == DialogButton::hide) keys.push_back("shift+Tab");
  keys.push_back("space");
  return xdotool(keys).has_value();
}

}  // namespace tessary::e2e
