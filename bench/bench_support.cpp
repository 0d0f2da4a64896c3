#include "bench/bench_support.h"

#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <system_error>

extern char** environ;

namespace tessary::bench {

ScratchFolder::ScratchFolder(const std::string& prefix, const std::filesystem::path& parent) {
  const char* configured = ::getenv("TESSARY_BENCH_DIR");
  const std::filesystem::path base = !parent.empty()                  ? parent
                                     : (configured && *configured) ? std::filesystem::path(configured)
                                                                   : std::filesystem::temp_directory_path();
  std::string pattern = base / (prefix + "-XXXXXX");
  if (!::mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
  path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

namespace {

pid_t startProgram(const std::vector<std::string>& arguments, const std::filesystem::path& output) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> argv;
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t child = 0;
  const int spawned = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::system_error(spawned, std::generic_category(), "cannot start " + arguments[0]);
  return child;
}

void checkExit(const std::string& program, int status) {
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(program + " failed");
}

// VmHWM of `path` (a /proc/.../status file) in KiB; -1 when it cannot be read.
std::int64_t highWaterKib(const std::string& path) {
  std::ifstream status(path);
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6));
  }
  return -1;
}

}  // namespace

void runProgram(const std::vector<std::string>& arguments, const std::filesystem::path& output) {
  const pid_t child = startProgram(arguments, output);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "waitpid");
  }
  checkExit(arguments[0], status);
}

std::int64_t runProgramMeasuringPeakKib(const std::vector<std::string>& arguments,
                                        const std::filesystem::path& output) {
  const pid_t child = startProgram(arguments, output);
  const std::string statusFile = "/proc/" + std::to_string(child) + "/status";
  std::int64_t peak = -1;
  int status = 0;
  for (;;) {
    // Read before the test for its end, so that every sample kept is of the program running (the
    // spawn returns once it has replaced the child).
    const std::int64_t sample = highWaterKib(statusFile);
    const pid_t ended = ::waitpid(child, &status, WNOHANG);
    if (ended == child) break;
    if (ended < 0 && errno != EINTR) throw std::system_error(errno, std::generic_category(), "waitpid");
    peak = sample;
    ::usleep(10000);
  }
  checkExit(arguments[0], status);
  return peak;
}

void flushFileSystem(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "open " + path.string());
  const int result = ::syncfs(fd);
  const int error = errno;
  ::close(fd);
  if (result != 0) throw std::system_error(error, std::generic_category(), "syncfs " + path.string());
}

std::chrono::duration<double> timeProgram(const std::vector<std::string>& arguments,
                                          const std::filesystem::path& output) {
  const auto start = std::chrono::steady_clock::now();
  runProgram(arguments, output);
  return std::chrono::steady_clock::now() - start;
}

std::int64_t peakResidentKib() { return highWaterKib("/proc/self/status"); }

void resetPeakResident() {
  // Freed heap memory first goes back to the system, so that it does not hide what the next step
  // takes; then writing 5 to clear_refs resets the high-water mark (Linux 4.0 and later).
  ::malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
}

}  // namespace tessary::bench
