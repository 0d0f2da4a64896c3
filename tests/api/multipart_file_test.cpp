/*
 * These tests cover MultipartFile::fromFile, which reads a file into an upload part. The part
 * holds the file's exact bytes, its bare file name, and a content type looked up from the
 * extension. Files over a size limit are refused with ApiError fileIsTooLarge; the limit is
 * maxFileSize unless a second argument gives another. Missing paths, folders, FIFOs and devices
 * fail with std::filesystem::filesystem_error. A part also converts to JSON with base64 data and
 * back.
 */
#include "api/multipart_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <future>

#include "api/api_error.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/wait_for.h"

namespace tessary::Api::Assets::Models {
namespace {

// Fails the test when the call returns normally; any exception other than ApiError escapes and
// fails the test too.
void expectTooLarge(const std::function<void()>& call) {
  try {
    call();
    ADD_FAILURE() << "no error";
  } catch (const ApiError& error) {
    EXPECT_EQ(error.errorCase(), ApiError::Case::fileIsTooLarge);
  }
}

class MultipartFileTest : public ::testing::Test {
 protected:
  test::TemporaryFolder folder;
};

TEST_F(MultipartFileTest, TakesTheBytesTheNameAndTheTypeOfTheFile) {
  struct Case {
    const char* name;
    const char* contentType;
  };
  // "Scan.JPG" shows the extension lookup ignores case, and "archive.tar.gz" falls back to
  // octet-stream. The 11-byte content holds a NUL, so the bytes must be read whole rather than as
  // a C string, and the expected filename drops the "sub/" folder.
  const Case cases[] = {
      {"Scan.JPG", "image/jpeg"},
      {"a b.txt", "text/plain"},
      {"Mix.WAV", "application/octet-stream"},  // wav is not in the table
      {"README", "application/octet-stream"},
      {"archive.tar.gz", "application/octet-stream"},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    const auto path = test::writeFile(folder.path() / (std::string("sub/") + testCase.name), std::string("bytes\0of it", 11));
    const auto part = MultipartFile::fromFile(path);
    EXPECT_EQ(part.data.bytes(), std::string("bytes\0of it", 11));
    EXPECT_EQ(part.filename, testCase.name);
    EXPECT_EQ(part.contentType, testCase.contentType);
  }
}

// The limit is inclusive: 10 bytes pass a limit of 10 and 11 are refused.
TEST_F(MultipartFileTest, AFileOfTheLimitIsTakenAndOneByteMoreIsRefused) {
  EXPECT_EQ(MultipartFile::fromFile(test::writeFile(folder.path() / "ten.bin", std::string(10, 'x')), 10).data.size(), 10u);
  expectTooLarge([&] { MultipartFile::fromFile(test::writeFile(folder.path() / "eleven.bin", std::string(11, 'x')), 10); });
}

TEST_F(MultipartFileTest, AFileOverTheUploadLimitIsRefusedBeforeItIsRead) {
  EXPECT_EQ(MultipartFile::maxFileSize, 500000000);
  // Sparse, so it takes no disk space; reading it would take half a gigabyte of memory.
  const auto path = test::writeFile(folder.path() / "huge.bin", "");
  // One byte over the default limit, so the refusal must come from the size alone.
  std::filesystem::resize_file(path, 500000001);
  expectTooLarge([&] { MultipartFile::fromFile(path); });
}

// A FIFO or a device put where the listing saw a file is not read, and a FIFO does not hold the
// upload until some writer comes.
TEST_F(MultipartFileTest, OnlyARegularFileIsTakenAndAFifoFailsWithoutWaitingForAWriter) {
  const auto fifo = folder.path() / "stream";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A FIFO and a character device. Each read runs on its own thread, so an open that blocks cannot
  // hang the whole test.
  for (const auto& path : {fifo, std::filesystem::path("/dev/null")}) {
    SCOPED_TRACE(path.string());
    auto taken = std::async(std::launch::async, [&path] { MultipartFile::fromFile(path); });
    if (taken.wait_for(test::kGenerousTimeout) != std::future_status::ready) {
      ADD_FAILURE() << "still waiting for a writer";
      // A writer that comes and goes ends the wait, so that the test can end.
      const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) ::close(writer);
    }
    // get() rethrows whatever the thread threw, which must be a filesystem_error for both paths.
    EXPECT_THROW(taken.get(), std::filesystem::filesystem_error);
  }
}

// Neither path gives bytes to read, and the filesystem error passes through rather than becoming
// an ApiError.
TEST_F(MultipartFileTest, AFileThatCannotBeReadFailsWithTheFileSystemError) {
  std::filesystem::create_directory(folder.path() / "folder");
  for (const auto& path : {folder.path() / "missing.txt", folder.path() / "folder"}) {
    SCOPED_TRACE(path.string());
    EXPECT_THROW(MultipartFile::fromFile(path), std::filesystem::filesystem_error);
  }
}

// The 8 data bytes, a NUL and 0xff among them, give 12 base64 characters with one "=" of padding.
// Data that is not base64 fails decoding with nlohmann's exception.
TEST(MultipartFileJsonTest, WritesBase64DataAndReadsItBack) {
  const MultipartFile file{std::string("\x00\xff bytes", 8), "a.bin", "application/octet-stream"};
  const nlohmann::json json = file;
  EXPECT_EQ(json.at("data"), "AP8gYnl0ZXM=");
  EXPECT_EQ(json.at("filename"), "a.bin");
  EXPECT_EQ(json.at("contentType"), "application/octet-stream");
  EXPECT_EQ(json.get<MultipartFile>(), file);
  EXPECT_THROW(nlohmann::json::parse(R"({"data": "*not base64*", "filename": "a", "contentType": "b"})")
                   .get<MultipartFile>(),
               nlohmann::json::exception);
}

}  // namespace
}  // namespace tessary::Api::Assets::Models
