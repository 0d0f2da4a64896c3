/*
 * Starts tessary-devservice as a child process whose standard output is a pipe, reads the address
 * it prints as its first line, then keeps one HTTP client on that address for seeding scraps. The
 * destructor drops the client first, then terminates the child and waits for it.
 */
#include "bench/service_program.h"

#include <fcntl.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "bench/bench_fakes.h"

extern char** environ;

namespace tessary::bench {

ServiceProgram::ServiceProgram(const std::string& program) {
  int ends[2];
  // O_CLOEXEC keeps both ends out of the child; dup2 onto STDOUT_FILENO gives the child a copy
  // without that flag, so only its stdout stays open there.
  if (::pipe2(ends, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe2");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
  // Port 0 lets the kernel pick a free port, which the child then reports; the token argument is
  // "<token>:<user id>".
  std::vector<std::string> arguments{program, "--listen", "127.0.0.1:0", "--token",
                                     std::string(kBenchToken) + ":" + kBenchUserId};
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const int spawned = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(ends[1]);
  // The parent's write end is already closed, so if the child dies before printing a newline, the
  // read loop below ends at end of file instead of blocking.
  if (spawned != 0) {
    ::close(ends[0]);
    throw std::system_error(spawned, std::generic_category(), "cannot start tessary-devservice");
  }
  // Its first line is the address it listens on.
  char c = 0;
  while (::read(ends[0], &c, 1) == 1 && c != '\n') baseUrl_ += c;
  ::close(ends[0]);
  // Empty when the child closed its output or exited before writing any character.
  if (baseUrl_.empty()) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    throw std::runtime_error("tessary-devservice printed no address");
  }
  control_ = std::make_unique<httplib::Client>(baseUrl_);
  control_->set_keep_alive(true);
  // Each seed is one small request: without this, each would wait for a delayed acknowledgement.
  control_->set_tcp_nodelay(true);
}

ServiceProgram::~ServiceProgram() {
  // Dropping the client first closes its kept connection before the service is terminated.
  control_.reset();
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
}

void ServiceProgram::seedScrap(const std::string& filepath, const std::string& content) {
  const nlohmann::json seed{{"ownerId", kBenchUserId}, {"filepath", filepath}, {"content", content}};
  const auto answer = control_->Post("/_control/assets", seed.dump(), "application/json");
  // The control API is expected to answer 201; a transport failure leaves `answer` empty.
  if (!answer || answer->status != 201) throw std::runtime_error("tessary-devservice did not take the scrap " + filepath);
}

}  // namespace tessary::bench
