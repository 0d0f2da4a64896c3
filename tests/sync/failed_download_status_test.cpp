// A new server file whose download fails shows the failure on its place and on its project's folder,
// through the app's real pass over a real folder, store and devservice; the failure goes once the
// file arrives or the asset is gone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/sync/real_pass_fixture.h"

namespace tessary::test {
namespace {

using namespace std::chrono_literals;

class FailedDownloadStatusTest : public RealPassFixture {
 protected:
  // A synced project with a synced file; the server then has a new file in it whose body breaks off.
  void failToDownloadANewFile() {
    album = syncedProject("p1", "Album");
    syncedFile(&album, "a.txt", "one");
    newAsset = seedServerAsset("p1", "new.txt", std::string(4096, 'n'));
    service.cutAnswers({"GET", "/files/*"}, 1000);

    runPass();

    EXPECT_FALSE(std::filesystem::exists(syncDirectory / "Album/new.txt"));
    EXPECT_THAT(cd->loadProjectAssets("p1"), testing::SizeIs(1)) << "the next pass downloads it as new";
    EXPECT_EQ(statusOf(syncDirectory / "Album/new.txt"), "FailedWithApiError");
    EXPECT_EQ(statusOf(syncDirectory / "Album"), "FailedWithApiError");
    EXPECT_EQ(statusOf(syncDirectory / "Album/a.txt"), "Synced");
    service.clearFaults();
    clock.advance(2s);
  }

  store::CDProjectReadOnly album;
  Api::Assets::Models::Asset newAsset;
};

TEST_F(FailedDownloadStatusTest, TheFailureShowsUntilTheFileArrivesAndItsFolderIsInStep) {
  ASSERT_NO_FATAL_FAILURE(failToDownloadANewFile());

  runPass();
  EXPECT_EQ(readFile(syncDirectory / "Album/new.txt"), std::string(4096, 'n'));
  EXPECT_EQ(statusOf(syncDirectory / "Album/new.txt"), "Synced");
  EXPECT_THAT(cd->loadProjectAssets("p1"), testing::SizeIs(2));

  clock.advance(2s);
  runPass();
  EXPECT_EQ(statusOf(syncDirectory / "Album"), "Synced") << "the folder and its files are in step";
}

TEST_F(FailedDownloadStatusTest, TheFailureGoesWhenTheAssetIsGone) {
  ASSERT_NO_FATAL_FAILURE(failToDownloadANewFile());
  service.deleteAsset(newAsset.assetId);

  runPass();

  EXPECT_FALSE(statusOf(syncDirectory / "Album/new.txt"));
  EXPECT_EQ(statusOf(syncDirectory / "Album"), "Synced");
}

TEST_F(FailedDownloadStatusTest, AFolderStaysFailedWhileAFileOfItStillCannotBeDownloaded) {
  ASSERT_NO_FATAL_FAILURE(failToDownloadANewFile());
  service.cutAnswers({"GET", "/files/*"}, 1000);

  runPass();

  EXPECT_EQ(statusOf(syncDirectory / "Album"), "FailedWithApiError");
  EXPECT_EQ(statusOf(syncDirectory / "Album/new.txt"), "FailedWithApiError");
}

}  // namespace
}  // namespace tessary::test
