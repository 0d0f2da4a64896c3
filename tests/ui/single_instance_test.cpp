#include "app/single_instance.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QProcess>

#include "tests/support/temporary_folder.h"
#include "tests/support/wait_for.h"
#include "tests/ui/app_fakes.h"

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

}  // namespace
}  // namespace tessary::test
