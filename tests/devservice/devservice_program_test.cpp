// tessary-devservice run as its own program: it prints where it listens, serves, and ends on SIGTERM.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/temporary_folder.h"
#include "tests/support/wait_for.h"
#include "tools/devservice/dev_service.h"
#include "tools/devservice/form_fields.h"

extern char** environ;

namespace tessary::devservice {
namespace {

using tessary::test::kGenerousTimeout;

// One run of the program with its standard output on a pipe and its standard error in `errors`.
class ProgramRun {
 public:
  explicit ProgramRun(const std::vector<std::string>& arguments,
                      const std::filesystem::path& errors = "/dev/null") {
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) return;
    output_ = pipeEnds[0];
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv{const_cast<char*>(TESSARY_DEVSERVICE_PROGRAM)};
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, TESSARY_DEVSERVICE_PROGRAM, &actions, nullptr, argv.data(), environ) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
  }

  ~ProgramRun() {
    if (pid_ > 0 && !exitStatus_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (output_ >= 0) close(output_);
  }

  bool started() const { return pid_ > 0; }

  // The first line the program writes, or nullopt when none came in time.
  std::optional<std::string> firstLine() {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + kGenerousTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd readable{output_, POLLIN, 0};
      if (poll(&readable, 1, 100) <= 0) continue;
      char c;
      if (read(output_, &c, 1) != 1) return std::nullopt;
      if (c == '\n') return line;
      line += c;
    }
    return std::nullopt;
  }

  // The exit status once the program ended, or nullopt when it did not end in time.
  std::optional<int> awaitExit() {
    tessary::test::waitFor([this] {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) exitStatus_ = status;
      return exitStatus_.has_value();
    });
    return exitStatus_;
  }

  void signal(int number) { kill(pid_, number); }

 private:
  pid_t pid_ = -1;
  int output_ = -1;
  std::optional<int> exitStatus_;
};

TEST(DevServiceProgramTest, PrintsItsAddressServesAndStopsOnSigterm) {
  ProgramRun run({"--listen", "127.0.0.1:0", "--token", "tok:u9", "--token", "tok2:u9"});
  ASSERT_TRUE(run.started());
  const auto line = run.firstLine();
  ASSERT_TRUE(line);
  std::smatch match;
  ASSERT_TRUE(std::regex_match(*line, match, std::regex(R"(http://127\.0\.0\.1:(\d+))"))) << *line;

  httplib::Client client("127.0.0.1", std::stoi(match[1]));
  for (const char* token : {"tok", "tok2"}) {
    const auto me = client.Get("/v0.1/users/me", {{"Authorization", std::string("Bearer ") + token}});
    ASSERT_TRUE(me);
    EXPECT_EQ(me->status, 200);
    EXPECT_EQ(nlohmann::json::parse(me->body)["userId"], "u9");
  }
  EXPECT_EQ(client.Get("/v0.1/users/me")->status, 401);

  run.signal(SIGTERM);
  const auto status = run.awaitExit();
  ASSERT_TRUE(status) << "still running after SIGTERM";
  EXPECT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
}

TEST(DevServiceProgramTest, KeepsItsFilesInsideTheGivenFolderAndRemovesThemOnSigterm) {
  namespace fs = std::filesystem;
  tessary::test::TemporaryFolder parent;
  ProgramRun run({"--token", "tok:u9", "--data-folder", parent.path().string()});
  ASSERT_TRUE(run.started());
  const auto line = run.firstLine();
  ASSERT_TRUE(line);
  httplib::Client client(*line);
  const auto uploaded = client.Post("/v0.1/assets", {{"Authorization", "Bearer tok"}},
                                    httplib::MultipartFormDataItems{{"file", "kept bytes", "a.txt", ""}});
  ASSERT_TRUE(uploaded);
  ASSERT_EQ(uploaded->status, 200);
  std::vector<fs::path> held;
  for (const auto& entry : fs::recursive_directory_iterator(parent.path())) {
    if (entry.is_regular_file()) held.push_back(entry.path());
  }
  ASSERT_EQ(held.size(), 1u) << "the uploaded file, in a folder of the service's own";
  EXPECT_EQ(tessary::test::readFile(held[0]), "kept bytes");

  run.signal(SIGTERM);
  const auto status = run.awaitExit();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  EXPECT_TRUE(fs::is_empty(parent.path())) << "the service's folder is gone, the given one stays";
}

TEST(DevServiceProgramTest, StopsOnSigint) {
  ProgramRun run({});
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.firstLine());
  run.signal(SIGINT);
  const auto status = run.awaitExit();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

TEST(DevServiceProgramTest, FailsOnBadArgumentsOrATakenPort) {
  DevService occupant;
  occupant.start();
  const std::vector<std::pair<std::vector<std::string>, int>> cases = {
      {{"--listen", "nonsense"}, 2},
      {{"--token"}, 2},
      {{"--verbose"}, 2},
      {{"--latency-ms", "-1"}, 2},
      {{"--data-folder"}, 2},
      {{"--state", ""}, 2},
      {{"--listen", "127.0.0.1:" + std::to_string(occupant.port())}, 1},
  };
  for (const auto& [arguments, expected] : cases) {
    ProgramRun run(arguments);
    ASSERT_TRUE(run.started());
    const auto status = run.awaitExit();
    ASSERT_TRUE(status) << ::testing::PrintToString(arguments);
    EXPECT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), expected) << ::testing::PrintToString(arguments);
    EXPECT_FALSE(run.firstLine()) << "no address printed";
  }
}

// --- a state folder kept across restarts ---

constexpr const char* kRedirectUri = "com.lumarin.sync://127.0.0.1/macos/com.lumarin.sync/callback";
// RFC 7636, appendix B.
constexpr const char* kVerifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
constexpr const char* kChallenge = "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM";

httplib::Headers bearer(const std::string& token) { return {{"Authorization", "Bearer " + token}}; }

// The body of a GET that must answer 200, as JSON.
nlohmann::json getJson(httplib::Client& client, const std::string& path, const std::string& token) {
  const auto answer = client.Get(path, bearer(token));
  if (!answer || answer->status != 200) {
    ADD_FAILURE() << "GET " << path << ": " << (answer ? std::to_string(answer->status) : "no answer");
    return nlohmann::json::object();
  }
  return nlohmann::json::parse(answer->body);
}

// filepath -> the asset's JSON, of a list of assets.
std::map<std::string, nlohmann::json> byPath(const nlohmann::json& list) {
  std::map<std::string, nlohmann::json> assets;
  for (const auto& asset : list.at("assets")) assets[asset.at("filepath")] = asset;
  return assets;
}

std::map<std::string, std::string> projectNames(const nlohmann::json& list) {
  std::map<std::string, std::string> names;
  for (const auto& project : list.at("projects")) names[project.at("projectId")] = project.at("name");
  return names;
}

// The bytes behind an asset's file URL.
std::string fileBytes(httplib::Client& client, const nlohmann::json& asset) {
  const std::string url = asset.at("files").at(0).at("url");
  const auto answer = client.Get(url.substr(url.find("/files/")));
  return answer && answer->status == 200 ? answer->body : "<no file>";
}

// A sign-in through the identity provider: the access and refresh tokens it hands out.
std::pair<std::string, std::string> signIn(httplib::Client& client) {
  const auto page = client.Get("/authorize?response_type=code&client_id=DemoClient&redirect_uri=" +
                               percentEncodeQueryValue(kRedirectUri) + "&scope=offline_access&code_challenge=" +
                               kChallenge + "&code_challenge_method=S256");
  if (!page || page->status != 302) {
    ADD_FAILURE() << "no redirect";
    return {};
  }
  const std::string location = page->get_header_value("Location");
  const auto tokens = client.Post("/oauth/token",
                                  "grant_type=authorization_code&client_id=DemoClient&code_verifier=" +
                                      std::string(kVerifier) + "&redirect_uri=" + percentEncodeQueryValue(kRedirectUri) +
                                      "&code=" + location.substr(location.find("code=") + 5),
                                  "application/x-www-form-urlencoded");
  if (!tokens || tokens->status != 200) {
    ADD_FAILURE() << "no tokens";
    return {};
  }
  const auto body = nlohmann::json::parse(tokens->body);
  return {body.at("access_token"), body.at("refresh_token")};
}

int refreshStatus(httplib::Client& client, const std::string& refreshToken) {
  const auto answer = client.Post("/oauth/token", "grant_type=refresh_token&client_id=DemoClient&refresh_token=" + refreshToken,
                                  "application/x-www-form-urlencoded");
  return answer ? answer->status : 0;
}

// Ends a run with SIGTERM and expects a clean exit.
void stop(ProgramRun& run) {
  run.signal(SIGTERM);
  const auto status = run.awaitExit();
  ASSERT_TRUE(status) << "still running after SIGTERM";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

TEST(DevServiceProgramTest, KeepsWhatItStoredInTheStateFolderAcrossARestart) {
  namespace fs = std::filesystem;
  tessary::test::TemporaryFolder state;
  const std::vector<std::string> arguments{"--state", state.path().string(), "--demo", "demo-user",
                                           "--token", "tok:demo-user"};
  std::string uploadedId;
  std::string bandId;
  std::string accessToken;
  std::string refreshToken;
  {
    ProgramRun first(arguments);
    ASSERT_TRUE(first.started());
    const auto line = first.firstLine();
    ASSERT_TRUE(line);
    httplib::Client client(*line);
    for (const auto& [id, name] : projectNames(getJson(client, "/v0.1/projects", "tok"))) {
      if (name == "Band Rehearsal") bandId = id;
    }
    ASSERT_FALSE(bandId.empty()) << "the demo user's projects";
    const auto uploaded = client.Post("/v0.1/assets", bearer("tok"),
                                      httplib::MultipartFormDataItems{{"file", "first bytes", "new.txt", ""}});
    ASSERT_TRUE(uploaded && uploaded->status == 200);
    uploadedId = nlohmann::json::parse(uploaded->body).at("assetId");
    const auto version = client.Post("/v0.1/assets/" + uploadedId + "/versions", bearer("tok"),
                                     httplib::MultipartFormDataItems{{"file", "second bytes", "new.txt", ""}});
    ASSERT_TRUE(version && version->status == 200);
    const auto renamed = client.Put("/v0.1/projects/" + bandId, bearer("tok"), R"({"name":"Band Live"})",
                                    "application/json");
    ASSERT_TRUE(renamed && renamed->status == 200);
    std::tie(accessToken, refreshToken) = signIn(client);
    stop(first);
  }

  ProgramRun second(arguments);
  ASSERT_TRUE(second.started());
  const auto line = second.firstLine();
  ASSERT_TRUE(line);
  httplib::Client client(*line);
  // The demo user's projects were made once, and the rename stayed.
  const auto names = projectNames(getJson(client, "/v0.1/projects", "tok"));
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names.at(bandId), "Band Live");
  const auto scraps = byPath(getJson(client, "/v0.1/assets", "tok"));
  ASSERT_EQ(scraps.size(), 2u) << "the demo scrap and the upload, once each";
  EXPECT_EQ(fileBytes(client, scraps.at("idea.txt")), "a melody for later\n");
  const auto& uploaded = scraps.at("new.txt");
  EXPECT_EQ(uploaded.at("assetId"), uploadedId);
  EXPECT_EQ(uploaded.at("currentVersion"), 2);
  EXPECT_EQ(fileBytes(client, uploaded), "second bytes");
  const auto band = byPath(getJson(client, "/v0.1/projects/" + bandId + "/assets", "tok"));
  EXPECT_EQ(fileBytes(client, band.at("notes/setlist.txt")), "1. Intro\n2. Theme\n");
  // The sign-in of the first run still stands: its access token is taken and its refresh token renews.
  EXPECT_EQ(getJson(client, "/v0.1/users/me", accessToken).value("userId", ""), "demo-user");
  EXPECT_EQ(refreshStatus(client, refreshToken), 200);
  // A new upload takes a new id: ids are not handed out twice.
  const auto another = client.Post("/v0.1/assets", bearer("tok"),
                                   httplib::MultipartFormDataItems{{"file", "x", "another.txt", ""}});
  ASSERT_TRUE(another && another->status == 200);
  EXPECT_NE(nlohmann::json::parse(another->body).at("assetId"), uploadedId);
  stop(second);

  std::vector<std::string> kept;
  for (const auto& entry : fs::directory_iterator(state.path() / "files")) kept.push_back(entry.path().filename());
  EXPECT_EQ(kept.size(), 6u) << "the bytes of the four demo assets, the upload's current version and another.txt";
}

TEST(DevServiceProgramTest, RefusesAStateFolderItCannotUseAndLeavesItAsItWas) {
  tessary::test::TemporaryFolder scratch;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"not json {", "is not JSON"},
      {R"({"format": 2, "users": []})", "format 2 is newer than this program's (1)"},
      {R"({"format": 1, "users": [{"userId": "u"}]})", "a record is damaged"},
      {R"({"format": 1, "users": [], "tokens": [], "refreshGrants": [], "projects": [], "assets": [{"assetId": "a1", "ownerId": "u", "projectId": "", "filepath": "f", "fileKey": "k", "size": 3, "originalHash": "", "uploadDate": 0, "currentVersion": 1, "tags": []}], "projectCounter": 0, "assetCounter": 1})",
       "lacks the bytes of asset a1"},
  };
  int index = 0;
  for (const auto& [content, expected] : cases) {
    const auto state = scratch.makeFolder("state-" + std::to_string(++index));
    tessary::test::writeFile(state / "state.json", content);
    const auto errors = scratch.path() / ("errors-" + std::to_string(index));
    ProgramRun run({"--state", state.string(), "--demo", "demo-user"}, errors);
    ASSERT_TRUE(run.started());
    const auto status = run.awaitExit();
    ASSERT_TRUE(status) << content;
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << content;
    EXPECT_THAT(tessary::test::readFile(errors), ::testing::HasSubstr(expected));
    EXPECT_THAT(tessary::test::readFile(errors), ::testing::HasSubstr(state.string()));
    EXPECT_EQ(tessary::test::readFile(state / "state.json"), content) << "left as it was";
  }
}

TEST(DevServiceProgramTest, RefusesAStateFolderThatAnotherRunUses) {
  tessary::test::TemporaryFolder scratch;
  const auto state = scratch.path() / "state";
  ProgramRun holder({"--state", state.string()});
  ASSERT_TRUE(holder.started());
  ASSERT_TRUE(holder.firstLine());
  ProgramRun second({"--state", state.string()}, scratch.path() / "errors");
  ASSERT_TRUE(second.started());
  const auto status = second.awaitExit();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1);
  EXPECT_THAT(tessary::test::readFile(scratch.path() / "errors"),
              ::testing::HasSubstr("another tessary-devservice uses the state folder"));
  stop(holder);
}

}  // namespace
}  // namespace tessary::devservice
