#include "platform/url_opener/xdg_url_opener.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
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
    std::ofstream(program_) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" << (folder_ / "args.tmp").string()
                            << "'\nmv '" << (folder_ / "args.tmp").string() << "' '" << output().string() << "'\n";
    std::filesystem::permissions(program_, std::filesystem::perms::owner_all);
  }

  std::filesystem::path output() const { return folder_ / "args"; }

  std::string arguments() {
    EXPECT_TRUE(test::waitFor([&] { return std::filesystem::exists(output()); }));
    return test::readFile(output());
  }

  test::TemporaryFolder temporary_;
  const std::filesystem::path folder_ = temporary_.path();
  std::filesystem::path program_;
};

TEST_F(XdgUrlOpenerTest, PassesTheAddressAsTheOnlyArgumentWithoutAShell) {
  XdgUrlOpener opener(program_.string());
  const std::string url = "https://login.example.com/authorize?a=1&b=$(touch%20x)&c='\"`;|";

  EXPECT_TRUE(opener.open(url));

  EXPECT_EQ(arguments(), "1\n" + url + "\n");
}

TEST_F(XdgUrlOpenerTest, OpensOnlyWebAddresses) {
  XdgUrlOpener opener(program_.string());
  for (const std::string url : {"--help", "file:///etc/passwd", "javascript:alert(1)", "/tmp/x", ""}) {
    EXPECT_FALSE(opener.open(url)) << url;
  }
  EXPECT_TRUE(opener.open("http://127.0.0.1:8970/authorize"));
  EXPECT_EQ(arguments(), "1\nhttp://127.0.0.1:8970/authorize\n");
}

TEST_F(XdgUrlOpenerTest, AMissingProgramOpensNothing) {
  XdgUrlOpener opener((folder_ / "no-such-program").string());
  EXPECT_FALSE(opener.open("https://login.example.com/"));
}

}  // namespace
}  // namespace tessary::platform::url_opener
