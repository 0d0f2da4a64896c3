#include "api/download.h"

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "api/api_error.h"
#include "foundation/system_file_id.h"
#include "tests/api/fake_http_client.h"
#include "tests/api/temporary_folder.h"

namespace tessary::Api::Download {
namespace {

using ::testing::IsEmpty;
using ::testing::UnorderedElementsAreArray;

std::string contentOf(const std::filesystem::path& file) {
  std::ifstream input(file, std::ios::binary);
  std::stringstream content;
  content << input.rdbuf();
  return content.str();
}

std::vector<std::string> namesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  return names;
}

class DownloadTest : public ::testing::Test {
 protected:
  test::ApiTemporaryFolder folder;
  test::FakeHttpClient http;
};

TEST_F(DownloadTest, CreatesTheFoldersAndPutsTheFileInPlaceWithAPlainRequest) {
  const auto destination = folder.path() / "Album" / "Drums" / "kick.wav";
  http.answer(200, "new bytes");

  const std::string number = downloadFile(http, "http://127.0.0.1:9/files/k1", destination);

  EXPECT_EQ(contentOf(destination), "new bytes");
  EXPECT_EQ(number, std::to_string(systemFileId(destination)));
  EXPECT_THAT(namesIn(destination.parent_path()), UnorderedElementsAreArray({"kick.wav"}));
  ASSERT_EQ(http.sent().size(), 1u);
  const auto request = http.sent()[0].request;
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.url, "http://127.0.0.1:9/files/k1");
  EXPECT_THAT(request.headers, IsEmpty());
}

TEST_F(DownloadTest, ReplacesAnExistingFileWhole) {
  const auto destination = folder.write("kick.wav", "an old and much longer content");
  struct stat before {};
  ASSERT_EQ(::stat(destination.c_str(), &before), 0);
  http.answer(200, "new");

  const std::string number = downloadFile(http, "http://127.0.0.1:9/files/k1", destination);

  EXPECT_EQ(contentOf(destination), "new");
  struct stat after {};
  ASSERT_EQ(::stat(destination.c_str(), &after), 0);
  EXPECT_EQ(number, std::to_string(systemFileId(destination)));
  EXPECT_NE(after.st_ino, before.st_ino);
  EXPECT_THAT(namesIn(folder.path()), UnorderedElementsAreArray({"kick.wav"}));
}

TEST_F(DownloadTest, ASourceThatIsNoUrlFailsAfterTheFolderIsMadeAndFetchesNothing) {
  const auto destination = folder.path() / "Album" / "kick.wav";
  try {
    downloadFile(http, "not a url", destination);
    ADD_FAILURE() << "no error";
  } catch (const DownloadError& error) {
    EXPECT_EQ(error, DownloadError::invalidSourceUrl());
  }
  EXPECT_TRUE(std::filesystem::is_directory(destination.parent_path()));
  EXPECT_THAT(namesIn(destination.parent_path()), IsEmpty());
  EXPECT_THAT(http.sent(), IsEmpty());
}

TEST_F(DownloadTest, AFailureStatusLeavesTheDestinationAndNoTemporaryBehind) {
  for (const long status : {403L, 404L}) {
    SCOPED_TRACE(status);
    const auto destination = folder.write("kick.wav", "old");
    http.answer(status, "denied");
    try {
      downloadFile(http, "http://127.0.0.1:9/files/k1", destination);
      ADD_FAILURE() << "no error";
    } catch (const ApiError& error) {
      EXPECT_EQ(error.errorCase(), ApiError::Case::requestFailed);
      EXPECT_EQ(error.statusCode(), status);
    }
    EXPECT_EQ(contentOf(destination), "old");
    EXPECT_THAT(namesIn(folder.path()), UnorderedElementsAreArray({"kick.wav"}));
  }
}

TEST_F(DownloadTest, ADestinationThatCannotBeReplacedFailsAndLeavesNoTemporaryBehind) {
  const auto destination = folder.path() / "kick.wav";
  std::filesystem::create_directories(destination / "inside");
  http.answer(200, "bytes");
  EXPECT_THROW(downloadFile(http, "http://127.0.0.1:9/files/k1", destination), std::filesystem::filesystem_error);
  EXPECT_TRUE(std::filesystem::is_directory(destination / "inside"));
  EXPECT_THAT(namesIn(folder.path()), UnorderedElementsAreArray({"kick.wav"}));
}

TEST(DownloadErrorTest, HasOnlyTheGenericDescription) {
  EXPECT_STREQ(DownloadError::invalidSourceUrl().what(),
               "The operation couldn\u2019t be completed. (Api.Download.DownloadError error 1.)");
  EXPECT_FALSE(DownloadError::invalidSourceUrl() == DownloadError::fileAlreadyExists());
}

}  // namespace
}  // namespace tessary::Api::Download
