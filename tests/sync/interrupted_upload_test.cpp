// An upload that the server took but whose answer never arrived (the app was killed in between):
// the file, the row the upload left (no server id) and the server's new asset meet in the next
// pass, through the app's sync pass against a real folder, store and devservice.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/sync/real_pass_fixture.h"

namespace tessary::test {
namespace {

using ::testing::IsEmpty;
using ::testing::SizeIs;

class InterruptedUploadTest : public RealPassFixture {};

TEST_F(InterruptedUploadTest, TheServersAssetIsTakenOverWithoutASecondUploadOrACopy) {
  const auto file = diskFileAt("a.txt", "uploaded once");
  // What the upload left before it was cut short: the row "Uploading" without a server id.
  cd->createAsset([&](store::CDAsset& row) {
    row.apiFilePath = "a.txt";
    row.systemFileId = fileNumberOf(file);
    row.syncStatus = "Uploading";
  });
  // The server took the file all the same.
  seedServerAsset("", "a.txt", "uploaded once");
  service.clearRequests();

  runPass();
  runPass();

  EXPECT_THAT(requestsWith("POST"), IsEmpty()) << "the file was uploaded a second time";
  EXPECT_FALSE(std::filesystem::exists(syncDirectory / "a copy.txt")) << "the asset came down as a copy";
  EXPECT_EQ(readFile(file), "uploaded once");
  EXPECT_THAT(cd->loadScraps(), SizeIs(1));
}

TEST_F(InterruptedUploadTest, AFileDeletedSinceComesBackFromTheServerWithoutADialog) {
  const auto file = diskFileAt("a.txt", "uploaded once");
  cd->createAsset([&](store::CDAsset& row) {
    row.apiFilePath = "a.txt";
    row.systemFileId = fileNumberOf(file);
    row.syncStatus = "Uploading";
  });
  seedServerAsset("", "a.txt", "uploaded once");
  std::filesystem::remove(file);
  service.clearRequests();

  runPass();
  runPass();

  EXPECT_THAT(requestsWith("POST"), IsEmpty());
  EXPECT_THAT(requestsWith("DELETE"), IsEmpty());
  EXPECT_EQ(readFile(file), "uploaded once");
  EXPECT_FALSE(std::filesystem::exists(syncDirectory / "a copy.txt"));
  EXPECT_THAT(cd->loadScraps(), SizeIs(1));
}

}  // namespace
}  // namespace tessary::test
