#include "platform/url_opener/xdg_url_opener.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace tessary::platform::url_opener {
namespace {

// Anything else could be read by the program as an option or name a local file or handler.
bool isWebAddress(const std::string& url) {
  return url.starts_with("https://") || url.starts_with("http://");
}

}  // namespace

XdgUrlOpener::XdgUrlOpener(std::string program) : program_(std::move(program)) {}

bool XdgUrlOpener::open(const std::string& url) {
  if (!isWebAddress(url)) return false;
  std::string program = program_;
  std::string argument = url;
  std::vector<char*> argv{program.data(), argument.data(), nullptr};
  pid_t child = 0;
  if (posix_spawnp(&child, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
    return false;
  }
  std::thread([child] {
    int status = 0;
    while (waitpid(child, &status, 0) == -1 && errno == EINTR) {
    }
  }).detach();
  return true;
}

}  // namespace tessary::platform::url_opener
