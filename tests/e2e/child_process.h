#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tessary::e2e {

// The environment a child gets: the test's own, with some variables replaced.
using Environment = std::map<std::string, std::string>;
Environment currentEnvironment();

// One program started with an argument vector (no shell), its standard output and error appended
// to a file. Killed with SIGKILL when it is dropped while still running.
class ChildProcess {
 public:
  ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
               const Environment& environment, const std::filesystem::path& output);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  // True while it has not ended (reaps it when it has).
  bool running();
  // Sends `signal` and waits for the end; the exit status as waitpid reports it.
  int stop(int signal);
  // Waits for the end within a generous bound; nullopt when it did not end.
  std::optional<int> waitForExit();

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

}  // namespace tessary::e2e
