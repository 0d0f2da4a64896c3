#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "foundation/defaults_suite.h"
#include "tests/foundation/defaults/generation_snapshot.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/wait_for.h"

extern char** environ;

namespace tessary::defaults {
namespace {

// The reader probe running as a child process, its stdout read through a pipe.
class ReaderProcess {
 public:
  explicit ReaderProcess(const std::filesystem::path& suiteFile) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe2");
    output_ = ends[0];
    ::fcntl(output_, F_SETFL, O_NONBLOCK);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    const std::string program = TESSARY_DEFAULTS_READER_PROBE;
    const std::string file = suiteFile.string();
    char* arguments[] = {const_cast<char*>(program.c_str()), const_cast<char*>(file.c_str()), nullptr};
    const int error = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    if (error != 0) {
      pid_ = -1;
      throw std::system_error(error, std::generic_category(), "posix_spawn " + program);
    }
  }
  ReaderProcess(const ReaderProcess&) = delete;
  ReaderProcess& operator=(const ReaderProcess&) = delete;

  ~ReaderProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(output_);
  }

  // Whether the reader has written `line` so far; does not block.
  bool hasSaid(const std::string& line) {
    readAvailable();
    return said_.find(line + "\n") != std::string::npos;
  }

  // Whether the reader has stopped reading (it says so last); does not block.
  bool hasFinished() {
    readAvailable();
    return said_.find("generations=") != std::string::npos;
  }

  // Waits for the reader to exit; its wait status, or nullopt when it did not exit in time.
  std::optional<int> waitForExit() {
    int status = 0;
    const bool exited = test::waitFor([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; });
    if (!exited) return std::nullopt;
    pid_ = -1;
    readAvailable();
    return status;
  }

  const std::string& said() const { return said_; }

 private:
  void readAvailable() {
    char buffer[256];
    ssize_t count;
    while ((count = ::read(output_, buffer, sizeof buffer)) > 0) said_.append(buffer, static_cast<std::size_t>(count));
  }

  pid_t pid_ = -1;
  int output_ = -1;
  std::string said_;
};

// Writes at least this many generations while the reader reads...
constexpr std::int64_t kMinimumWrites = 1000;
// ...and keeps going up to this many until the reader says it has seen several of them.
constexpr std::int64_t kMaximumWrites = 10000;

TEST(DefaultsSuiteAcrossProcesses, ReaderSeesOnlyWholeWritesWhileTheSuiteIsRewritten) {
  test::TemporaryFolder folder;
  DefaultsSuite suite(folder.path() / "shared" / "suite.json");
  suite.set(test::snapshot(0, false));

  ReaderProcess reader(suite.file());
  test::waitFor([&] { return reader.hasSaid("ready") || reader.hasFinished(); });
  ASSERT_TRUE(reader.hasSaid("ready")) << "the reader said: " << reader.said();

  std::int64_t generation = 0;
  bool readerMoving = false;
  // A reader that has stopped already found a fault: no point writing on.
  while (generation < kMaximumWrites && !(readerMoving && generation >= kMinimumWrites) && !reader.hasFinished()) {
    suite.set(test::snapshot(++generation, false));
    readerMoving = readerMoving || reader.hasSaid("moving");
  }
  suite.set(test::snapshot(generation + 1, true));

  const auto status = reader.waitForExit();
  ASSERT_TRUE(status.has_value()) << "the reader did not finish; it said: " << reader.said();
  ASSERT_TRUE(WIFEXITED(*status)) << "wait status " << *status << "; the reader said: " << reader.said();
  EXPECT_EQ(WEXITSTATUS(*status), 0) << "the reader said: " << reader.said();

  long long generationsSeen = 0;
  long long reads = 0;
  const auto summary = reader.said().find("generations=");
  ASSERT_NE(summary, std::string::npos) << reader.said();
  ASSERT_EQ(std::sscanf(reader.said().c_str() + summary, "generations=%lld reads=%lld", &generationsSeen, &reads), 2);
  // More than the first and the final generation: reads happened while the writes went on.
  EXPECT_GT(generationsSeen, 2) << "the reads did not overlap the writes, so they prove nothing";
}

}  // namespace
}  // namespace tessary::defaults
