#include "tests/e2e/x_display.h"

#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "tests/e2e/child_process.h"
#include "tests/e2e/program_on_path.h"

namespace tessary::e2e {
namespace {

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

XDisplay::XDisplay(std::filesystem::path workFolder)
    : workFolder_(std::move(workFolder)), xdotool_(programOnPath("xdotool")), xwininfo_(programOnPath("xwininfo")) {}

std::optional<std::string> XDisplay::xdotool(const std::vector<std::string>& arguments) {
  return run(xdotool_, arguments);
}

std::optional<std::string> XDisplay::run(const std::filesystem::path& program,
                                         const std::vector<std::string>& arguments) {
  const auto output = workFolder_ / (program.filename().string() + "-" + std::to_string(++runs_) + ".out");
  // Standard output and error share the file: callers pick the lines they expect (window ids).
  ChildProcess tool(program, arguments, currentEnvironment(), output);
  const auto status = tool.waitForExit();
  if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) return std::nullopt;
  std::ifstream file(output);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

std::vector<std::string> XDisplay::waitForWindows(const std::vector<std::string>& search) {
  // --sync makes xdotool wait until a window matches; the child's own bound ends the wait.
  std::vector<std::string> arguments{"search", "--sync", "--onlyvisible"};
  arguments.insert(arguments.end(), search.begin(), search.end());
  const auto found = xdotool(arguments);
  return found ? windowIds(*found) : std::vector<std::string>{};
}

std::vector<std::string> XDisplay::windows(const std::vector<std::string>& search) {
  std::vector<std::string> arguments{"search", "--onlyvisible"};
  arguments.insert(arguments.end(), search.begin(), search.end());
  const auto found = xdotool(arguments);
  return found ? windowIds(*found) : std::vector<std::string>{};
}

bool XDisplay::pressKeys(const std::string& window, const std::vector<std::string>& keys) {
  if (!xdotool({"windowfocus", "--sync", window})) return false;
  std::vector<std::string> arguments{"key", "--clearmodifiers"};
  arguments.insert(arguments.end(), keys.begin(), keys.end());
  return xdotool(arguments).has_value();
}

bool XDisplay::typeText(const std::string& window, const std::string& text) {
  if (!xdotool({"windowfocus", "--sync", window})) return false;
  return xdotool({"type", "--clearmodifiers", "--delay", "20", "--", text}).has_value();
}

bool XDisplay::pressKeys(const std::vector<std::string>& keys) {
  std::vector<std::string> arguments{"key", "--clearmodifiers"};
  arguments.insert(arguments.end(), keys.begin(), keys.end());
  return xdotool(arguments).has_value();
}

bool XDisplay::isPopup(const std::string& window) {
  const auto text = run(xwininfo_, {"-id", window});
  return text && text->find("Override Redirect State: yes") != std::string::npos;
}

}  // namespace tessary::e2e
