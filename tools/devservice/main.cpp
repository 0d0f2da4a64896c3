// tessary-devservice: the local service stand-in as a program. Prints the address it listens on as
// its first line and serves until SIGINT or SIGTERM.
#include <signal.h>

#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "tools/devservice/dev_service.h"
#include "tools/devservice/program_options.h"

namespace {

constexpr const char* kUsage =
    "usage: tessary-devservice [--listen HOST:PORT] [--token TOKEN:USERID ...]\n";

}  // namespace

int main(int argc, char** argv) {
  using namespace tessary::devservice;
  std::string error;
  const auto options = parseProgramOptions({argv + 1, argv + argc}, error);
  if (!options) {
    std::cerr << error << "\n" << kUsage;
    return 2;
  }

  // Blocked before any thread starts, so that only sigwait below receives them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  DevService service;
  try {
    std::set<std::string> seeded;
    for (const auto& [token, userId] : options->tokens) {
      // A user named only on the command line shows its id as its name.
      if (seeded.insert(userId).second) service.seedUser({userId, userId, std::nullopt, {}, {}});
      service.grantToken(token, userId);
    }
    service.start(options->host, options->port);
  } catch (const std::exception& failure) {
    std::cerr << failure.what() << "\n";
    return 1;
  }
  std::cout << service.baseUrl() << std::endl;

  int received = 0;
  sigwait(&stopSignals, &received);
  service.stop();
  return 0;
}
