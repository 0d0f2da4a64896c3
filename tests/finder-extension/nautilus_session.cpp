#include "tests/finder-extension/nautilus_session.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace tessary::test {

namespace {

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (auto& text : texts) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

std::vector<std::string> environmentWith(const std::map<std::string, std::string>& additions) {
  std::vector<std::string> result;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text(*entry);
    if (!additions.contains(text.substr(0, text.find('=')))) result.push_back(text);
  }
  for (const auto& [name, value] : additions) result.push_back(name + "=" + value);
  return result;
}

int waitForExit(pid_t child) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

// Writes `text` to the file at `path` in a child after fork: only system calls.
bool writeProcFile(const char* path, const char* text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const auto length = std::strlen(text);
  const bool written = ::write(fd, text, length) == static_cast<ssize_t>(length);
  ::close(fd);
  return written;
}

}  // namespace

std::string runProgram(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment) {
  auto arguments = argv;
  auto environmentTexts = environmentWith(environment);
  auto argumentPointers = pointers(arguments);
  auto environmentPointers = pointers(environmentTexts);
  pid_t child = -1;
  const int spawned = ::posix_spawnp(&child, arguments[0].c_str(), nullptr, nullptr, argumentPointers.data(),
                                     environmentPointers.data());
  if (spawned != 0) return argv[0] + " could not be started: " + std::strerror(spawned);
  const int status = waitForExit(child);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
  return argv[0] + " failed with status " + std::to_string(status);
}

NautilusSession::NautilusSession(const Options& options, std::string& whyNot) {
  // Xvfb picks a free display and writes its number to the pipe once it accepts connections.
  int displayPipe[2];
  if (::pipe(displayPipe) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> xvfbArguments{"Xvfb", "-displayfd", std::to_string(displayPipe[1]), "-screen", "0",
                                         "1280x800x24", "-nolisten", "tcp"};
  auto xvfbPointers = pointers(xvfbArguments);
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addclose(&actions, displayPipe[0]);
  const int spawned = ::posix_spawnp(&xvfb_, "Xvfb", &actions, nullptr, xvfbPointers.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(displayPipe[1]);
  if (spawned != 0) {
    ::close(displayPipe[0]);
    xvfb_ = -1;
    throw std::runtime_error(std::string("Xvfb could not be started: ") + std::strerror(spawned));
  }
  std::string number;
  char c;
  while (::read(displayPipe[0], &c, 1) == 1 && c != '\n') number.push_back(c);
  ::close(displayPipe[0]);
  if (number.empty()) {
    stop();
    throw std::runtime_error("Xvfb did not report its display");
  }
  display_ = ":" + number;

  const auto home = options.home;
  std::string dataFolders;
  for (const auto& folder : options.dataFolders) dataFolders += (dataFolders.empty() ? "" : ":") + folder.string();
  std::vector<std::string> environment{
      "PATH=/usr/local/bin:/usr/bin:/bin",
      "DISPLAY=" + display_,
      "HOME=" + home.string(),
      "XDG_DATA_HOME=" + (home / "data").string(),
      "XDG_CONFIG_HOME=" + (home / "config").string(),
      "XDG_CACHE_HOME=" + (home / "cache").string(),
      "XDG_RUNTIME_DIR=" + (home / "runtime").string(),
      "XDG_DATA_DIRS=" + dataFolders,
      // Software drawing on the virtual screen; no accessibility bus is needed.
      "GDK_BACKEND=x11",
      "GSK_RENDERER=cairo",
      "NO_AT_BRIDGE=1",
  };
  for (const char* folder : {"data", "config", "cache", "runtime"}) {
    std::filesystem::create_directories(home / folder);
  }
  std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all);
  std::vector<std::string> arguments{"dbus-run-session", "--", "nautilus", "--new-window",
                                     options.shownFolder.string()};
  auto argumentPointers = pointers(arguments);
  auto environmentPointers = pointers(environment);
  const std::string source = options.extensionFolder.string();
  const std::string target = options.systemExtensionFolder.string();
  const std::string log = options.logFile.string();
  const bool asRoot = ::geteuid() == 0;
  const std::string uidMap = "0 " + std::to_string(::geteuid()) + " 1";
  const std::string gidMap = "0 " + std::to_string(::getegid()) + " 1";

  // The child reports the step that failed and its errno through this pipe; it closes on exec.
  int failurePipe[2];
  if (::pipe2(failurePipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    // Only system calls from here to exec: the parent has threads.
    auto fail = [&](int step) {
      const int report[2] = {step, errno};
      (void)!::write(failurePipe[1], report, sizeof report);
      ::_exit(127);
    };
    ::setpgid(0, 0);
    const int logFd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (logFd >= 0) {
      ::dup2(logFd, STDOUT_FILENO);
      ::dup2(logFd, STDERR_FILENO);
    }
    // Without root, a user namespace of its own gives the right to mount.
    if (::unshare(asRoot ? CLONE_NEWNS : CLONE_NEWUSER | CLONE_NEWNS) != 0) fail(1);
    if (!asRoot && (!writeProcFile("/proc/self/setgroups", "deny") ||
                    !writeProcFile("/proc/self/uid_map", uidMap.c_str()) ||
                    !writeProcFile("/proc/self/gid_map", gidMap.c_str()))) {
      fail(2);
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) fail(3);
    if (::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) fail(4);
    ::execve("/usr/bin/dbus-run-session", argumentPointers.data(), environmentPointers.data());
    fail(5);
  }
  ::close(failurePipe[1]);
  int report[2] = {0, 0};
  const bool failed = ::read(failurePipe[0], report, sizeof report) == static_cast<ssize_t>(sizeof report);
  ::close(failurePipe[0]);
  if (!failed) {
    nautilus_ = child;
    return;
  }
  waitForExit(child);
  stop();
  static const char* const kSteps[] = {"", "unshare", "map the user", "make mounts private",
                                       "bind-mount the extension folder", "exec dbus-run-session"};
  const std::string reason = std::string(kSteps[report[0]]) + ": " + std::strerror(report[1]);
  if (report[0] <= 4) {
    whyNot = "no mount namespace for Nautilus's extension folder (" + reason + ")";
    return;
  }
  throw std::runtime_error("Nautilus could not be started: " + reason);
}

NautilusSession::~NautilusSession() { stop(); }

void NautilusSession::stop() {
  if (nautilus_ > 0) {
    ::kill(-nautilus_, SIGTERM);
    waitForExit(nautilus_);
    nautilus_ = -1;
  }
  if (xvfb_ > 0) {
    ::kill(xvfb_, SIGTERM);
    waitForExit(xvfb_);
    xvfb_ = -1;
  }
}

std::string NautilusSession::screenshot(const std::filesystem::path& file) const {
  return runProgram({"import", "-display", display_, "-window", "root", "-depth", "8", "ppm:" + file.string()});
}

}  // namespace tessary::test
