#include "platform/url_opener/xdg_url_opener.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include "tests/support/temporary_folder.h"
#include "tests/support/wait_for.h"

namespace tessary::platform::url_opener {
namespace {

// Runs the opener with a stand-in for xdg-open that writes the number of its arguments and each argument on a line.
class XdgUrlOpenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = folder_ / "fake-xdg-open";
    writeProgram(program_, "printf '%s\\n' \"$#\" \"$@\" > '" + (folder_ / "args.tmp").string() + "'\nmv '" +
                               (folder_ / "args.tmp").string() + "' '" + output().string() + "'\n");
  }

  static void writeProgram(const std::filesystem::path& path, const std::string& body) {
    std::ofstream(path) << "#!/bin/sh\n" << body;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  }

  std::filesystem::path output() const { return folder_ / "args"; }

  std::string arguments() {
    EXPECT_TRUE(test::waitFor([&] { return std::filesystem::exists(output()); }));
    return test::readFile(output());
  }

  // Opens `url` with `program` and waits for its exit to be reported.
  static std::optional<OpenerExit> exitOf(const std::filesystem::path& program, const std::string& url) {
    XdgUrlOpener opener(program.string());
    std::promise<OpenerExit> reported;
    auto exit = reported.get_future();
    if (!opener.open(url, [&](const OpenerExit& ended) { reported.set_value(ended); })) {
      ADD_FAILURE() << "not started";
      return std::nullopt;
    }
    if (exit.wait_for(test::kGenerousTimeout) != std::future_status::ready) {
      ADD_FAILURE() << "no exit reported";
      return std::nullopt;
    }
    return exit.get();
  }

  test::TemporaryFolder temporary_;
  const std::filesystem::path folder_ = temporary_.path();
  std::filesystem::path program_;
};

TEST_F(XdgUrlOpenerTest, PassesTheAddressAsTheOnlyArgumentWithoutAShell) {
  XdgUrlOpener opener(program_.string());
  const std::string url = "https://login.example.com/authorize?a=1&b=$(touch%20x)&c='\"`;|";

  EXPECT_TRUE(opener.open(url, {}));

  EXPECT_EQ(arguments(), "1\n" + url + "\n");
}

TEST_F(XdgUrlOpenerTest, OpensOnlyWebAddresses) {
  XdgUrlOpener opener(program_.string());
  bool reported = false;
  for (const std::string url : {"--help", "file:///etc/passwd", "javascript:alert(1)", "/tmp/x", ""}) {
    EXPECT_FALSE(opener.open(url, [&](const OpenerExit&) { reported = true; })) << url;
  }
  EXPECT_TRUE(opener.open("http://127.0.0.1:8970/authorize", {}));
  EXPECT_EQ(arguments(), "1\nhttp://127.0.0.1:8970/authorize\n");
  EXPECT_FALSE(reported);
}

// An opener made for mail takes mailto addresses and nothing else; a web opener takes none.
TEST_F(XdgUrlOpenerTest, OpensMailAddressesOnlyWhenMadeForMail) {
  const struct {
    XdgUrlOpener::Addresses addresses;
    std::string url;
    bool opened;
  } cases[] = {
      {XdgUrlOpener::Addresses::mail, "mailto:support@example.com?subject=Tessary%20macOS%20support%20request", true},
      {XdgUrlOpener::Addresses::mail, "mailto:", false},
      {XdgUrlOpener::Addresses::mail, "https://example.com/", false},
      {XdgUrlOpener::Addresses::mail, "--help", false},
      {XdgUrlOpener::Addresses::mail, "file:///etc/passwd", false},
      {XdgUrlOpener::Addresses::web, "mailto:support@example.com", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    std::filesystem::remove(output());
    XdgUrlOpener opener(program_.string(), c.addresses);
    EXPECT_EQ(opener.open(c.url, {}), c.opened);
    if (c.opened) EXPECT_EQ(arguments(), "1\n" + c.url + "\n");
  }
}

TEST_F(XdgUrlOpenerTest, AMissingProgramOpensNothing) {
  XdgUrlOpener opener((folder_ / "no-such-program").string());
  EXPECT_FALSE(opener.open("https://login.example.com/", {}));
}

// The exit is reported with the program's status and its last error line, whose copy of the
// address keeps no query (a sign-in page's state and challenge).
TEST_F(XdgUrlOpenerTest, ReportsHowTheProgramEndedWithoutTheAddressQuery) {
  const std::string url = "https://login.example.com/authorize?state=S3cr3t&code_challenge=Ch4ll#frag";
  const struct {
    const char* name;
    std::string body;
    int status;
    std::string errorLine;
  } cases[] = {
      {"shown", "exit 0\n", 0, ""},
      {"no browser",
       "echo 'some warning' >&2\necho \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n", 3,
       "xdg-open: no method available for opening 'https://login.example.com/authorize?…'"},
      {"killed", "echo 'about to go' >&2\nkill -TERM $$\n", 128 + SIGTERM, "about to go"},
      {"error without words", "exit 4\n", 4, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto program = folder_ / c.name;
    writeProgram(program, c.body);
    const auto exit = exitOf(program, url);
    ASSERT_TRUE(exit.has_value());
    EXPECT_EQ(exit->status, c.status);
    EXPECT_EQ(exit->succeeded(), c.status == 0);
    EXPECT_EQ(exit->errorLine, c.errorLine);
  }
}

// A browser started by the program may hold its standard error as long as it runs; the program's
// own end is what counts.
TEST_F(XdgUrlOpenerTest, ReportsTheExitWhileABrowserItStartedStillHoldsItsErrorOutput) {
  const auto pidFile = folder_ / "browser.pid";
  const auto program = folder_ / "starts-a-browser";
  writeProgram(program, "sh -c 'echo $$ > \"" + pidFile.string() +
                            "\"; exec sleep 600' &\necho 'browser started, then failed' >&2\nexit 5\n");

  const auto exit = exitOf(program, "https://login.example.com/");

  ASSERT_TRUE(test::waitFor([&] { return test::readFile(pidFile).ends_with('\n'); }));
  kill(std::stoi(test::readFile(pidFile)), SIGTERM);
  ASSERT_TRUE(exit.has_value());
  EXPECT_EQ(exit->status, 5);
  EXPECT_EQ(exit->errorLine, "browser started, then failed");
}

}  // namespace
}  // namespace tessary::platform::url_opener
