// Transfers cut short at their last step, through the app's sync pass against a real folder, store
// and devservice: an upload the server took whose answer never arrived (after a kill the row has no
// server id; after a broken answer there is no row), and a download whose file arrived before its
// row was completed (no file number).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/sync/real_pass_fixture.h"

namespace tessary::test {
namespace {

using ::testing::IsEmpty;
using ::testing::SizeIs;

class InterruptedTransfersTest : public RealPassFixture {
 protected:
  // What an upload of `name` left when it was cut short after the server took the file: the file,
  // its row "Uploading" without a server id, and the server's asset.
  std::filesystem::path uploadTakenButUnanswered(const std::string& name, const std::string& content) {
    const auto file = diskFileAt(name, content);
    cd->createAsset([&](store::CDAsset& row) {
      row.apiFilePath = name;
      row.systemFileId = fileNumberOf(file);
      row.syncStatus = "Uploading";
    });
    seedServerAsset("", name, content);
    service.clearRequests();
    return file;
  }
};

TEST_F(InterruptedTransfersTest, TheServersAssetIsTakenOverWithoutASecondUploadOrACopy) {
  const auto file = uploadTakenButUnanswered("a.txt", "uploaded once");

  runPass();
  runPass();

  EXPECT_THAT(requestsWith("POST"), IsEmpty()) << "the file was uploaded a second time";
  EXPECT_FALSE(std::filesystem::exists(syncDirectory / "a copy.txt")) << "the asset came down as a copy";
  EXPECT_EQ(readFile(file), "uploaded once");
  EXPECT_THAT(cd->loadScraps(), SizeIs(1));
}

TEST_F(InterruptedTransfersTest, AFileDeletedSinceComesBackFromTheServerWithoutADialog) {
  const auto file = uploadTakenButUnanswered("a.txt", "uploaded once");
  std::filesystem::remove(file);

  runPass();
  runPass();

  EXPECT_THAT(requestsWith("POST"), IsEmpty());
  EXPECT_THAT(requestsWith("DELETE"), IsEmpty());
  EXPECT_EQ(readFile(file), "uploaded once");
  EXPECT_FALSE(std::filesystem::exists(syncDirectory / "a copy.txt"));
  EXPECT_THAT(cd->loadScraps(), SizeIs(1));
}

TEST_F(InterruptedTransfersTest, AnUploadWhoseAnswerBrokeOffShowsSyncedOnceTheNextPassTakesTheAssetOver) {
  const auto file = diskFileAt("a.txt", "uploaded once");
  service.cutAnswers({"POST", "/v0.1/assets"}, 10);
  runPass();
  ASSERT_EQ(statusOf(file), "FailedWithApiError");
  ASSERT_THAT(cd->loadScraps(), IsEmpty()) << "the failed upload keeps no row";
  service.clearFaults();
  service.clearRequests();

  runPass();

  EXPECT_THAT(requestsWith("POST"), IsEmpty()) << "the file was uploaded a second time";
  const auto rows = cd->loadScraps();
  ASSERT_THAT(rows, SizeIs(1));
  EXPECT_EQ(rows[0].syncStatus, "Synced");
  EXPECT_EQ(statusOf(file), "Synced") << "the badge keeps the failure of an upload that is done";
}

TEST_F(InterruptedTransfersTest, ADownloadWhoseFileArrivedGetsItsRowCompleted) {
  const auto asset = seedServerAsset("", "a.txt", "downloaded");
  const auto file = diskFileAt("a.txt", "downloaded");
  // What the download left: the row "Syncing" without a file number or last sync.
  cd->createAsset([&](store::CDAsset& row) {
    row.apiAssetId = asset.assetId;
    row.apiCurrentVersion = asset.currentVersion;
    row.apiFilePath = "a.txt";
    row.apiOriginalHash = asset.originalHash;
    row.syncStatus = "Syncing";
  });
  service.clearRequests();

  runPass();

  const auto rows = cd->loadScraps();
  ASSERT_THAT(rows, SizeIs(1));
  EXPECT_EQ(rows[0].systemFileId, fileNumberOf(file)) << "a later deletion would be taken for a cut download";
  EXPECT_EQ(rows[0].syncStatus, "Synced");
  EXPECT_TRUE(rows[0].lastSyncDate);
  EXPECT_THAT(requestsWith("POST"), IsEmpty());
  EXPECT_EQ(readFile(file), "downloaded");
}

}  // namespace
}  // namespace tessary::test
