// tessary-devservice: the local service stand-in as a program. Prints the address it listens on as
// its first line and serves until SIGINT or SIGTERM.
#include <signal.h>

#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/devservice/dev_service.h"
#include "tools/devservice/program_options.h"

namespace {

constexpr const char* kUsage =
    "usage: tessary-devservice [--listen HOST:PORT] [--token TOKEN:USERID ...] [--demo USERID] [--sign-in-page]\n"
    "                          [--latency-ms N] [--data-folder DIR] [--state DIR]\n";

// A user to try the app with: two projects with a few files, and a scrap.
void seedDemo(tessary::devservice::DevService& service, const std::string& userId) {
  using namespace tessary::devservice;
  service.seedUser({userId, "Demo User", userId + "@example.com", {}, {}});
  const auto band = service.seedProject({.ownerId = userId, .name = "Band Rehearsal"});
  const auto score = service.seedProject({.ownerId = userId, .name = "Film Score"});
  const auto id = [](const nlohmann::json& project) { return project.at("projectId").get<std::string>(); };
  service.seedAsset({.ownerId = userId, .projectId = id(band), .filepath = "drums.txt", .content = "drum take 1\n"});
  service.seedAsset({.ownerId = userId, .projectId = id(band), .filepath = "notes/setlist.txt", .content = "1. Intro\n2. Theme\n"});
  service.seedAsset({.ownerId = userId, .projectId = id(score), .filepath = "cue-01.txt", .content = "cue 1, 0:00-0:42\n"});
  service.seedAsset({.ownerId = userId, .filepath = "idea.txt", .content = "a melody for later\n"});
}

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

  const auto folder = [](const std::optional<std::string>& path) {
    return path ? std::optional<std::filesystem::path>(*path) : std::nullopt;
  };
  std::optional<DevService> made;
  try {
    made.emplace(folder(options->dataFolder), folder(options->stateFolder));
  } catch (const std::exception& failure) {
    std::cerr << failure.what() << "\n";
    return 1;
  }
  DevService& service = *made;
  try {
    // A user that a state folder kept, and its projects and files, is made once, in the first run.
    if (options->demoUserId) {
      if (!service.hasUser(*options->demoUserId)) seedDemo(service, *options->demoUserId);
      service.signInAs(*options->demoUserId);
    }
    for (const auto& [token, userId] : options->tokens) {
      // A user named only on the command line shows its id as its name.
      if (!service.hasUser(userId)) service.seedUser({userId, userId, std::nullopt, {}, {}});
      service.grantToken(token, userId);
    }
    service.setSignInPage(options->signInPage);
    service.setAnswerLatency(options->latency);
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
