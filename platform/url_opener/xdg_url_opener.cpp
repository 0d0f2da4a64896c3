#include "platform/url_opener/xdg_url_opener.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace tessary::platform::url_opener {
namespace {

// Enough for the few lines xdg-open writes; a browser's chatter beyond it is dropped.
constexpr std::size_t kKeptErrorBytes = 4096;

// Anything else could be read by the program as an option or name a local file or handler.
bool takes(XdgUrlOpener::Addresses addresses, const std::string& url) {
  if (addresses == XdgUrlOpener::Addresses::mail) return url.starts_with("mailto:") && url.size() > 7;
  return url.starts_with("https://") || url.starts_with("http://");
}

// The text with every copy of the address's query and fragment replaced by "…": xdg-open repeats
// the address it could not open, and a sign-in page's query carries its state and challenge.
std::string withoutQuery(std::string text, const std::string& url) {
  const auto start = url.find_first_of("?#");
  if (start == std::string::npos || start + 1 == url.size()) return text;
  const std::string secret = url.substr(start + 1);
  for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3)) {
    text.replace(at, secret.size(), "…");
  }
  return text;
}

std::string lastLine(const std::string& text) {
  auto end = text.find_last_not_of("\r\n");
  if (end == std::string::npos) return {};
  const auto newline = text.find_last_of('\n', end);
  const auto begin = newline == std::string::npos ? 0 : newline + 1;
  return text.substr(begin, end + 1 - begin);
}

int exitStatus(int waitStatus) {
  if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
  return WEXITSTATUS(waitStatus);
}

// Appends what can be read now, keeping the tail. False once the pipe is closed on every side.
bool readAvailable(int fd, std::string& kept) {
  char buffer[4096];
  for (;;) {
    const ssize_t count = read(fd, buffer, sizeof buffer);
    if (count > 0) {
      kept.append(buffer, static_cast<std::size_t>(count));
      if (kept.size() > kKeptErrorBytes) kept.erase(0, kept.size() - kKeptErrorBytes);
    } else if (count == 0) {
      return false;
    } else if (errno != EINTR) {
      return errno == EAGAIN;
    }
  }
}

// Runs on a thread of its own: waits for the program to end, with what it wrote to standard error.
void watch(pid_t child, int errorFd, const std::string& url, const UrlOpener::ExitHandler& onExit) {
  // The end itself, not the pipe's: a browser the program started may keep standard error open.
  // Through syscall(): some C libraries' header declares pidfd_open without C linkage.
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
  std::string errors;
  bool errorsOpen = true;
  fcntl(errorFd, F_SETFL, fcntl(errorFd, F_GETFL) | O_NONBLOCK);
  for (;;) {
    pollfd fds[2] = {{errorFd, POLLIN, 0}, {pidfd, POLLIN, 0}};
    pollfd* first = errorsOpen ? &fds[0] : &fds[1];
    const nfds_t count = (errorsOpen ? 1 : 0) + (pidfd >= 0 ? 1 : 0);
    // Without a pidfd (an old kernel) the program's end is known when the pipe closes.
    if (count == 0) break;
    if (poll(first, count, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (errorsOpen && fds[0].revents != 0) errorsOpen = readAvailable(errorFd, errors);
    if (pidfd >= 0 && fds[1].revents != 0) break;
  }
  int status = 0;
  while (waitpid(child, &status, 0) == -1 && errno == EINTR) {
  }
  // What it wrote just before it ended.
  if (errorsOpen) errorsOpen = readAvailable(errorFd, errors);
  if (onExit) onExit(OpenerExit{exitStatus(status), withoutQuery(lastLine(errors), url)});
  if (pidfd >= 0) close(pidfd);

  // Whatever still holds the pipe must never block on it: read it to its end.
  if (errorsOpen) {
    fcntl(errorFd, F_SETFL, fcntl(errorFd, F_GETFL) & ~O_NONBLOCK);
    char buffer[4096];
    for (;;) {
      const ssize_t read_ = read(errorFd, buffer, sizeof buffer);
      if (read_ == 0 || (read_ < 0 && errno != EINTR)) break;
    }
  }
  close(errorFd);
}

}  // namespace

XdgUrlOpener::XdgUrlOpener(std::string program, Addresses addresses)
    : program_(std::move(program)), addresses_(addresses) {}

bool XdgUrlOpener::open(const std::string& url, ExitHandler onExit) {
  if (!takes(addresses_, url)) return false;
  int errorPipe[2];
  if (pipe2(errorPipe, O_CLOEXEC) != 0) return false;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, errorPipe[1], STDERR_FILENO);
  std::string program = program_;
  std::string argument = url;
  std::vector<char*> argv{program.data(), argument.data(), nullptr};
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(errorPipe[1]);
  if (spawned != 0) {
    close(errorPipe[0]);
    return false;
  }
  std::thread([child, errorFd = errorPipe[0], url, onExit = std::move(onExit)] {
    watch(child, errorFd, url, onExit);
  }).detach();
  return true;
}

}  // namespace tessary::platform::url_opener
