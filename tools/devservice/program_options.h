#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tessary::devservice {

// The command line of tessary-devservice:
//   --listen HOST:PORT   where to listen ("[::1]:PORT" for IPv6); default 127.0.0.1:0, a free port
//   --token TOKEN:USERID a bearer token and the user it stands for; repeatable
//   --demo USERID        a user with a few projects and files, signed in by the sign-in page
//   --sign-in-page       GET /authorize shows a page with one sign-in button first
//   --latency-ms N       every answer but the control API's waits N milliseconds first; default 0
//   --data-folder DIR    where the folder of request bodies and stored files is made (and removed
//                        at stop); default the state folder with --state, else the system's
//                        temporary folder
//   --state DIR          keeps users, tokens, refresh grants, projects, assets and their bytes in DIR
//                        across restarts; a user of --demo or --token that DIR holds is not seeded
//                        again
struct ProgramOptions {
  std::string host = "127.0.0.1";
  int port = 0;
  std::vector<std::pair<std::string, std::string>> tokens;
  std::optional<std::string> demoUserId;
  bool signInPage = false;
  std::chrono::milliseconds latency{0};
  std::optional<std::string> dataFolder;
  std::optional<std::string> stateFolder;
};

// nullopt with `error` set when the arguments do not parse.
std::optional<ProgramOptions> parseProgramOptions(const std::vector<std::string>& arguments,
                                                  std::string& error);

}  // namespace tessary::devservice
