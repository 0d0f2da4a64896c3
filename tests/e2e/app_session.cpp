#include "tests/e2e/app_session.h"

#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "tests/e2e/program_on_path.h"

namespace tessary::e2e {

AppSession::AppSession() : home_(folder_.makeFolder("home")) {
  for (const char* name : {"data", "config", "cache"}) folder_.makeFolder(name);
  std::filesystem::create_directory(folder_.path() / "runtime");
  std::filesystem::permissions(folder_.path() / "runtime", std::filesystem::perms::owner_all);
}

AppSession::~AppSession() { stopApp(SIGKILL); }

Environment AppSession::environment() const {
  auto environment = currentEnvironment();
  environment["HOME"] = home_.string();
  environment["XDG_DATA_HOME"] = (folder_.path() / "data").string();
  environment["XDG_CONFIG_HOME"] = (folder_.path() / "config").string();
  environment["XDG_CACHE_HOME"] = (folder_.path() / "cache").string();
  environment["XDG_RUNTIME_DIR"] = (folder_.path() / "runtime").string();
  environment["QT_QPA_PLATFORM"] = "xcb";
  if (programsFirst_) environment["PATH"] = programsFirst_->string() + ":" + environment["PATH"];
  // Process-wide instances live until the end on purpose; a leak report would only be noise.
  environment["ASAN_OPTIONS"] = "detect_leaks=0";
  return environment;
}

DefaultsRoots AppSession::roots() const { return {folder_.path() / "data", folder_.path() / "config"}; }

bool AppSession::signIn() {
  ChildProcess tool(TESSARY_E2E_SIGN_IN_PROGRAM, {}, environment(), folder_.path() / "sign-in.out");
  const auto status = tool.waitForExit();
  return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

void AppSession::startApp(FileModes fileModes) {
  stopApp(SIGKILL);
  {
    std::ofstream log(folder_.path() / "app.out", std::ios::app);
    log << "=== launch " << ++launches_ << "\n";
  }
  std::filesystem::path program = TESSARY_APP_PROGRAM;
  std::vector<std::string> arguments;
  if (fileModes == FileModes::obeyed && ::geteuid() == 0) {
    // setpriv takes them out of its bounding set before it runs the app, so the app never has them.
    arguments = {"--bounding-set=-dac_override,-dac_read_search", "--", program.string()};
    program = programOnPath("setpriv");
  }
  app_ = std::make_unique<ChildProcess>(program, arguments, environment(), folder_.path() / "app.out");
}

bool AppSession::startAgainWith(const std::vector<std::string>& arguments) {
  ChildProcess second(TESSARY_APP_PROGRAM, arguments, environment(), folder_.path() / "app.out");
  const auto status = second.waitForExit();
  return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

void AppSession::stopApp(int signal) {
  if (!app_) return;
  app_->stop(signal);
  app_.reset();
}

bool AppSession::appRunning() { return app_ && app_->running(); }

bool AppSession::waitForAppExit() {
  if (!app_) return true;
  const auto status = app_->waitForExit();
  if (!status) return false;
  exitStatus_ = status;
  app_.reset();
  return true;
}

std::string AppSession::outputSinceLaunch() const {
  std::ifstream file(folder_.path() / "app.out");
  std::stringstream stream;
  stream << file.rdbuf();
  const std::string text = stream.str();
  const auto launch = text.rfind("=== launch ");
  return launch == std::string::npos ? text : text.substr(launch);
}

std::size_t AppSession::linesSinceLaunch(const std::string& needle) const {
  const std::string text = outputSinceLaunch();
  std::size_t count = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
  return count;
}

std::size_t AppSession::passesCompleted() const { return linesSinceLaunch("Full sync completed"); }

std::size_t AppSession::passesStarted() const { return linesSinceLaunch("Full sync started"); }

bool AppSession::idle(std::size_t atLeast) const {
  const auto completed = passesCompleted();
  return completed >= atLeast && passesStarted() == completed;
}

std::string AppSession::appOutput() const {
  std::stringstream text;
  for (const char* name : {"sign-in.out", "app.out"}) {
    std::ifstream file(folder_.path() / name);
    text << "--- " << name << "\n";
    // An empty or missing file would put `text` in a failed state and drop everything after it.
    if (file && file.peek() != std::ifstream::traits_type::eof()) text << file.rdbuf();
    text << "\n";
  }
  return text.str();
}

}  // namespace tessary::e2e
