// Where the devservice keeps what it receives: request bodies and stored files go to its data
// folder, uploads of any size come back byte for byte, and nothing is left behind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/devservice/dev_service_fixture.h"
#include "tests/devservice/raw_http.h"
#include "tests/support/temporary_folder.h"
#include "platform/crypto/sha256.h"

namespace tessary::devservice::test {
namespace {

namespace fs = std::filesystem;
using platform::crypto::sha256Hex;

constexpr const char* kBoundary = "B0UNDARY-7f3a";

// The regular files below `folder`, by path relative to it.
std::set<std::string> filesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) names.insert(fs::relative(entry.path(), folder).string());
  }
  return names;
}

// A multipart body with a "file" part of `content` followed by a "filepath" field.
std::string uploadBody(const std::string& content, const std::string& filepath) {
  const std::string dashes = std::string("--") + kBoundary;
  return dashes + "\r\n" +
         "Content-Disposition: form-data; name=\"file\"; filename=\"big.bin\"\r\n"
         "Content-Type: application/octet-stream\r\n\r\n" +
         content + "\r\n" + dashes + "\r\n" +
         "Content-Disposition: form-data; name=\"filepath\"\r\n\r\n" + filepath + "\r\n" + dashes + "--\r\n";
}

// Several MiB of random bytes with near misses of the delimiter strewn in, some of them across the
// places where a reader's buffer of a power-of-two size would end, and a line end at the very end.
std::string contentWithBoundaryLookalikes() {
  std::mt19937 random(7);
  std::string content(6 * 1024 * 1024 + 123, '\0');
  for (char& byte : content) byte = static_cast<char>(random());
  const std::string boundary = kBoundary;
  const std::vector<std::string> lookalikes = {
      "\r\n--" + boundary.substr(0, boundary.size() - 1) + "\r\n",  // short of its last byte
      "\r\n--" + boundary.substr(0, boundary.size() - 1) + "X",
      "X--" + boundary + "\r\n",  // a boundary line without the line end before it
      "\r\n-" + boundary,
      "X\n--" + boundary,
      "\r\n\r\n--" + boundary.substr(0, 4),
  };
  std::size_t next = 0;
  for (std::size_t power = 4096; power < content.size(); power *= 2) {
    // Odd multiples only: each place is taken once, and places lie 4 KiB apart at least.
    for (std::size_t at = power; at + 32 < content.size(); at += 2 * power) {
      const std::string& lookalike = lookalikes[next++ % lookalikes.size()];
      // Straddles the buffer's end by a different amount each time.
      const std::size_t start = at - (next % lookalike.size());
      content.replace(start, lookalike.size(), lookalike);
    }
  }
  content.replace(content.size() - 2, 2, "\r\n");
  return content;
}

class DataFolderTest : public DevServiceTest {
 protected:
  std::string contentTypeValue() const { return std::string("multipart/form-data; boundary=") + kBoundary; }

  nlohmann::json scraps() { return body(client->Get("/v0.1/assets", bearer("t1"))); }
};

TEST_F(DataFolderTest, LargeUploadRoundTripsByteForByteFromAFileOnDisk) {
  const std::string content = contentWithBoundaryLookalikes();
  ASSERT_EQ(content.find(std::string("\r\n--") + kBoundary), std::string::npos) << "a real delimiter";
  const auto result = client->Post("/v0.1/assets", bearer("t1"), uploadBody(content, "sets/big.bin"),
                                   contentTypeValue().c_str());
  ASSERT_TRUE(result);
  ASSERT_EQ(result->status, 200) << result->body;
  const auto asset = body(result);
  EXPECT_EQ(asset["filepath"], "sets/big.bin") << "the field after the file part is read too";
  EXPECT_EQ(asset["originalHash"], sha256Hex(content));

  const std::string url = asset["files"][0]["url"];
  const auto downloaded = client->Get(url.substr(url.find("/files/")).c_str());
  ASSERT_TRUE(downloaded);
  ASSERT_EQ(downloaded->status, 200);
  EXPECT_EQ(downloaded->body.size(), content.size());
  EXPECT_TRUE(downloaded->body == content) << "the download differs from the upload";

  // The bytes are kept in a file of their own, and the request's body is gone.
  const auto files = filesIn(service.dataFolder());
  ASSERT_EQ(files.size(), 1u) << ::testing::PrintToString(files);
  EXPECT_EQ(fs::file_size(service.dataFolder() / *files.begin()), content.size());
}

TEST_F(DataFolderTest, UploadThatDoesNotCompleteLeavesNoAssetAndNoFile) {
  service.seedAsset({"u1", "", "", "kept.txt", "kept"});
  const auto before = filesIn(service.dataFolder());
  ASSERT_EQ(before.size(), 1u);
  const std::string whole = uploadBody(std::string(300 * 1024, 'x'), "cut.txt");
  const auto head = [&](std::size_t announced) {
    return "POST /v0.1/assets HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer t1\r\n"
           "Content-Type: " + contentTypeValue() + "\r\nContent-Length: " + std::to_string(announced) +
           "\r\nConnection: close\r\n\r\n";
  };
  struct Case {
    const char* what;
    std::string request;
  };
  const std::vector<Case> cases = {
      {"the connection ends inside the file part", head(whole.size()) + whole.substr(0, 200 * 1024)},
      {"the connection ends inside a part's headers", head(whole.size()) + whole.substr(0, 40)},
      {"the body ends without its closing boundary", head(whole.size() - 40) + whole.substr(0, whole.size() - 40)},
  };
  for (const auto& c : cases) {
    sendAndHangUp(service.port(), c.request);
    EXPECT_EQ(scraps().size(), 1u) << c.what;
    EXPECT_EQ(filesIn(service.dataFolder()), before) << c.what;
  }
}

TEST_F(DataFolderTest, DataFolderGoesWhenTheServiceStops) {
  service.seedAsset({"u1", "", "", "a.txt", "hello"});
  ASSERT_EQ(upload("/v0.1/assets", "t1", "uploaded", "b.txt")->status, 200);
  const fs::path folder = service.dataFolder();
  ASSERT_TRUE(fs::is_directory(folder));
  service.stop();
  EXPECT_FALSE(fs::exists(folder));
}

TEST(DataFolderPlaceTest, FolderIsMadeInsideTheGivenOneAndOnlyItGoes) {
  tessary::test::TemporaryFolder parent;
  DevService service(parent.path());
  service.seedUser({"u1", "User One", std::nullopt, {}, {"t1"}});
  const auto asset = service.seedAsset({"u1", "", "", "a.txt", "hello"});
  service.start();
  const fs::path folder = service.dataFolder();
  EXPECT_EQ(folder.parent_path(), parent.path());
  EXPECT_EQ(service.assetContent(asset["assetId"]), "hello");
  service.stop();
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_TRUE(fs::is_directory(parent.path())) << "the given folder stays";
}

}  // namespace
}  // namespace tessary::devservice::test
