// A file read as a request body while it is sent.
#include "platform/http/file_body.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "tests/support/temporary_folder.h"

namespace tessary::platform::http {
namespace {

class FileBodyTest : public ::testing::Test {
 protected:
  test::TemporaryFolder folder;
};

TEST_F(FileBodyTest, ReadsTheFileFromAnyOffset) {
  const FileBody body(test::writeFile(folder.path() / "a.bin", std::string("0123456789\0x", 12)));
  EXPECT_EQ(body.size(), 12u);
  char buffer[16] = {};
  EXPECT_EQ(body.read(0, buffer, 4), 4u);
  EXPECT_EQ(std::string(buffer, 4), "0123");
  EXPECT_EQ(body.read(8, buffer, sizeof buffer), 4u);
  EXPECT_EQ(std::string(buffer, 4), std::string("89\0x", 4));
  EXPECT_EQ(body.read(12, buffer, sizeof buffer), 0u);
  EXPECT_EQ(bodyBytes({&body}), std::string("0123456789\0x", 12));
}

// Whatever happens to the file after it was opened, a read never hands out bytes of a file that
// no longer matches the announced length.
TEST_F(FileBodyTest, AReadFailsOnceTheFileChangedAfterItWasOpened) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> change;
  };
  const Case cases[] = {
      {"grown", [](const auto& file) { std::ofstream(file, std::ios::binary | std::ios::app) << "more"; }},
      {"shrunk", [](const auto& file) { std::filesystem::resize_file(file, 3); }},
      {"truncated to nothing", [](const auto& file) { std::ofstream(file, std::ios::binary | std::ios::trunc); }},
      {"written with its size kept",
       [](const auto& file) {
         std::fstream(file, std::ios::binary | std::ios::in | std::ios::out) << "XY";
         // Writes within one timestamp tick could leave the time as it was; move it for sure.
         const timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
         ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
       }},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    const auto file = test::writeFile(folder.path() / (std::string(testCase.name) + ".bin"), "0123456789");
    const FileBody body(file);
    char buffer[16];
    ASSERT_EQ(body.read(0, buffer, 2), 2u);
    testCase.change(file);
    EXPECT_THROW(body.read(2, buffer, sizeof buffer), FileChangedError);
  }
}

TEST_F(FileBodyTest, OnlyARegularFileIsOpenedAndAFifoWithoutAWriterFailsAtOnce) {
  const auto fifo = folder.path() / "stream";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directory(folder.path() / "folder");
  // A link swapped in for a listed file could send a file from outside the sync folder.
  std::ofstream(folder.path() / "elsewhere.txt") << "not to be sent";
  std::filesystem::create_symlink(folder.path() / "elsewhere.txt", folder.path() / "link");
  for (const auto& path : {folder.path() / "missing", folder.path() / "folder", fifo,
                           std::filesystem::path("/dev/null"), folder.path() / "link"}) {
    SCOPED_TRACE(path.string());
    EXPECT_THROW(FileBody{path}, std::filesystem::filesystem_error);
  }
}

}  // namespace
}  // namespace tessary::platform::http
