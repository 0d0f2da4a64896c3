#include "app/single_instance.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QProcess>
#include <functional>

#include "tests/support/temporary_folder.h"
#include "tests/support/wait_for.h"
#include "tests/ui/app_fakes.h"
#include "tests/ui/scoped_environment.h"

namespace tessary::test {
namespace {

constexpr const char* kCallback = "com.lumarin.sync://login.example.com/macos/com.lumarin.sync/callback?code=c1&state=s1";

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override { ::chmod(runtime.c_str(), 0700); }

  TemporaryFolder temporary;
  std::filesystem::path runtime = temporary.makeFolder("runtime");
  std::filesystem::path socket = runtime / "com.lumarin.sync.instance";
  std::vector<std::string> received;
  app::InstanceServer server{socket, [this](const std::string& line) { received.push_back(line); }};
};

TEST_F(SingleInstanceTest, aSecondProcessHandsItsCallbackUrlToTheRunningInstance) {
  ASSERT_TRUE(server.listen());
  QProcess second;
  auto environment = QProcessEnvironment::systemEnvironment();
  environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.string()));
  second.setProcessEnvironment(environment);
  second.start(TESSARY_APP_BINARY, {kCallback});
  ASSERT_TRUE(waitFor([&] {
    runPostedEvents();
    return second.state() == QProcess::NotRunning;
  }));
  EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
  EXPECT_EQ(received, std::vector<std::string>{std::string("open ") + kCallback});

  // Without a URL it asks for the main window.
  second.start(TESSARY_APP_BINARY, {});
  ASSERT_TRUE(waitFor([&] {
    runPostedEvents();
    return second.state() == QProcess::NotRunning;
  }));
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_EQ(received.back(), "show");
}

TEST_F(SingleInstanceTest, aStaleSocketIsReplacedAndNoInstanceIsFoundWithoutOne) {
  EXPECT_EQ(app::forwardToRunningInstance(socket, {"show"}), app::ForwardResult::noInstance);
  {
    app::InstanceServer earlier(socket, [](const std::string&) {});
    ASSERT_TRUE(earlier.listen());
  }
  ASSERT_TRUE(server.listen());
}

TEST_F(SingleInstanceTest, anotherUsersProcessCannotReachTheInstance) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  ASSERT_TRUE(server.listen());
  // Only the peer check stands in the way here: the folder and the socket are open to everybody.
  ::chmod(runtime.c_str(), 0755);
  ::chmod(temporary.path().c_str(), 0755);
  ::chmod(socket.c_str(), 0777);

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    const auto result = app::forwardToRunningInstance(socket, {std::string("open ") + kCallback});
    ::_exit(result == app::ForwardResult::refused ? 0 : 1);
  }
  int status = -1;
  ASSERT_TRUE(waitFor([&] {
    runPostedEvents();
    return ::waitpid(child, &status, WNOHANG) == child;
  }));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the other user's request was not refused";
  runPostedEvents();
  EXPECT_TRUE(received.empty());
}

// Where the instance socket lies when $XDG_RUNTIME_DIR will not do: a folder in the temporary
// folder that only this user may enter, else one in the user's cache folder, which nobody else can
// make first; a folder that another user made, a link or a folder others may enter is passed over.
class InstanceFolderTest : public ::testing::Test {
 protected:
  InstanceFolderTest() {
    ::chmod(scratch.c_str(), 01777);
    environment.unset("XDG_RUNTIME_DIR");
    environment.set("TMPDIR", scratch.string());
    environment.set("XDG_CACHE_HOME", cache.string());
  }

  // Another local user: nobody.
  static constexpr uid_t kOtherUser = 65534;

  static void madeByAnotherUser(const std::filesystem::path& folder, mode_t mode) {
    std::filesystem::create_directories(folder);
    ::chmod(folder.c_str(), mode);
    ASSERT_EQ(::chown(folder.c_str(), kOtherUser, kOtherUser), 0);
  }

  static bool isPrivateFolderOfMine(const std::filesystem::path& folder) {
    struct stat status {};
    return ::lstat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::getuid() &&
           (status.st_mode & 07777) == 0700;
  }

  TemporaryFolder temporary;
  std::filesystem::path scratch = temporary.makeFolder("tmp");
  std::filesystem::path cache = temporary.path() / "home/.cache";
  std::filesystem::path inTemporary = scratch / ("tessary-runtime-" + std::to_string(::getuid()));
  std::filesystem::path inCache = cache / "tessary-runtime";
  ScopedEnvironment environment;
};

TEST_F(InstanceFolderTest, onlyAFolderOfThisUsersAloneHoldsTheSocket) {
  const bool root = ::getuid() == 0;
  const auto outside = temporary.makeFolder("outside");
  ::chmod(outside.c_str(), 0700);
  enum Where { runtimeFolder, temporaryFolder, cacheFolder };
  const struct {
    const char* what;
    std::function<void(const std::filesystem::path& runtime)> prepare;
    Where expected;
    bool needsRoot = false;
  } cases[] = {
      {"$XDG_RUNTIME_DIR of this user's alone",
       [&](const std::filesystem::path& runtime) {
         std::filesystem::create_directory(runtime);
         ::chmod(runtime.c_str(), 0700);
         environment.set("XDG_RUNTIME_DIR", runtime.string());
       },
       runtimeFolder},
      {"no $XDG_RUNTIME_DIR: made in the temporary folder", [](const std::filesystem::path&) {}, temporaryFolder},
      {"$XDG_RUNTIME_DIR others may enter",
       [&](const std::filesystem::path& runtime) {
         std::filesystem::create_directory(runtime);
         ::chmod(runtime.c_str(), 0755);
         environment.set("XDG_RUNTIME_DIR", runtime.string());
       },
       temporaryFolder},
      {"this user's own folder there already",
       [&](const std::filesystem::path&) {
         std::filesystem::create_directory(inTemporary);
         ::chmod(inTemporary.c_str(), 0700);
       },
       temporaryFolder},
      {"another user made it first",
       [&](const std::filesystem::path&) { madeByAnotherUser(inTemporary, 0700); }, cacheFolder, true},
      {"another user made it first, open to everybody",
       [&](const std::filesystem::path&) { madeByAnotherUser(inTemporary, 0777); }, cacheFolder, true},
      {"this user's folder that others may enter",
       [&](const std::filesystem::path&) {
         std::filesystem::create_directory(inTemporary);
         ::chmod(inTemporary.c_str(), 0777);
       },
       cacheFolder},
      {"a link in its place",
       [&](const std::filesystem::path&) { std::filesystem::create_directory_symlink(outside, inTemporary); },
       cacheFolder},
      {"a file in its place", [&](const std::filesystem::path&) { writeFile(inTemporary, ""); }, cacheFolder},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsRoot && !root) continue;
    std::filesystem::remove_all(inTemporary);
    std::filesystem::remove_all(cache);
    environment.unset("XDG_RUNTIME_DIR");
    const auto runtime = temporary.path() / "runtime";
    std::filesystem::remove_all(runtime);
    c.prepare(runtime);

    const auto socket = app::instanceSocketPath("com.lumarin.sync");

    const auto folder = c.expected == runtimeFolder ? runtime : c.expected == temporaryFolder ? inTemporary : inCache;
    EXPECT_EQ(socket, folder / "com.lumarin.sync.instance");
    EXPECT_TRUE(isPrivateFolderOfMine(folder));
    // The instance can listen there, and a second start finds it.
    std::vector<std::string> lines;
    app::InstanceServer server(socket, [&lines](const std::string& line) { lines.push_back(line); });
    ASSERT_TRUE(server.listen());
    EXPECT_EQ(app::instanceSocketPath("com.lumarin.sync"), socket);
  }
  EXPECT_TRUE(std::filesystem::is_empty(outside)) << "nothing was put through the link";
}

// Where no folder will do, the refusal names each folder tried and what was wrong with it.
TEST_F(InstanceFolderTest, aRefusalNamesEachFolderAndItsFault) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  madeByAnotherUser(inTemporary, 0700);
  madeByAnotherUser(inCache, 0755);
  const auto runtime = temporary.makeFolder("runtime");
  ::chmod(runtime.c_str(), 0750);
  environment.set("XDG_RUNTIME_DIR", runtime.string());
  try {
    app::instanceSocketPath("com.lumarin.sync");
    ADD_FAILURE() << "no refusal";
  } catch (const app::InstanceFolderError& error) {
    EXPECT_EQ(std::string(error.what()), "no folder of this user's alone for the instance socket: $XDG_RUNTIME_DIR (" +
                                             runtime.string() + ") has mode 0750, not 0700; " + inTemporary.string() +
                                             " belongs to user 65534; " + inCache.string() +
                                             " belongs to user 65534");
  }
}

// The program itself: another user's folder in the temporary folder neither stops it nor turns it
// away from a running instance; where no folder will do, it says why.
TEST_F(InstanceFolderTest, theProgramStartsPastAnotherUsersFolderAndNamesTheCauseWhenItCannot) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  madeByAnotherUser(inTemporary, 0777);
  auto environmentOfTheProgram = QProcessEnvironment::systemEnvironment();
  environmentOfTheProgram.remove("XDG_RUNTIME_DIR");
  environmentOfTheProgram.insert("TMPDIR", QString::fromStdString(scratch.string()));
  environmentOfTheProgram.insert("XDG_CACHE_HOME", QString::fromStdString(cache.string()));
  const auto run = [&](QProcess& program) {
    program.setProcessEnvironment(environmentOfTheProgram);
    program.start(TESSARY_APP_BINARY, {});
    return waitFor([&] {
      runPostedEvents();
      return program.state() == QProcess::NotRunning;
    });
  };

  std::vector<std::string> lines;
  {
    app::InstanceServer running(app::instanceSocketPath("com.lumarin.sync"),
                                [&lines](const std::string& line) { lines.push_back(line); });
    ASSERT_TRUE(running.listen());
    QProcess second;
    ASSERT_TRUE(run(second));
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    EXPECT_EQ(lines, std::vector<std::string>{"show"});
  }

  std::filesystem::remove_all(inCache);
  madeByAnotherUser(inCache, 0700);
  QProcess refused;
  ASSERT_TRUE(run(refused));
  EXPECT_EQ(refused.exitCode(), 1);
  EXPECT_EQ(refused.readAllStandardError().toStdString(),
            "tessary: no folder of this user's alone for the instance socket: $XDG_RUNTIME_DIR is not set; " +
                inTemporary.string() + " belongs to user 65534; " + inCache.string() + " belongs to user 65534\n");
}

}  // namespace
}  // namespace tessary::test
