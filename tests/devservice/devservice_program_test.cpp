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
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/temporary_folder.h"
#include "tests/support/wait_for.h"
#include "tools/devservice/dev_service.h"

extern char** environ;

namespace tessary::devservice {
namespace {

using tessary::test::kGenerousTimeout;

// One run of the program with its standard output on a pipe.
class ProgramRun {
 public:
  explicit ProgramRun(const std::vector<std::string>& arguments) {
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) return;
    output_ = pipeEnds[0];
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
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

}  // namespace
}  // namespace tessary::devservice
