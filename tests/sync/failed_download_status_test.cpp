// A new server file whose download fails shows the failure on its place and on its project's folder,
// through the app's real pass over a real folder, store and devservice; the failure goes once the
// file arrives or the asset is gone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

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

// The project folder is a small file system of its own, which a file the listing skips fills up.
TEST_F(FailedDownloadStatusTest, ADiskTooFullForTheFileShowsTheFailureUntilThereIsRoom) {
  const auto folder = syncDirectory / "Album";
  std::filesystem::create_directories(folder);
  if (::mount("tessary-test", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs (root is needed): " << std::strerror(errno);
  }
  const std::unique_ptr<const char, void (*)(const char*)> unmount(folder.c_str(),
                                                                  [](const char* path) { ::umount2(path, MNT_DETACH); });
  album = syncedProject("p1", "Album");
  syncedFile(&album, "a.txt", "one");
  const auto filler = folder / ".filler";
  {
    std::ofstream out(filler, std::ios::binary);
    const std::string block(4096, 'f');
    while (out.write(block.data(), static_cast<std::streamsize>(block.size())) && out.flush()) {
    }
  }
  seedServerAsset("p1", "new.txt", std::string(64 * 1024, 'n'));

  runPass();

  EXPECT_FALSE(std::filesystem::exists(folder / "new.txt"));
  EXPECT_EQ(statusOf(folder / "new.txt"), "SyncFailed");
  EXPECT_EQ(statusOf(folder), "SyncFailed");
  EXPECT_EQ(statusOf(folder / "a.txt"), "Synced");
  EXPECT_THAT(cd->loadProjectAssets("p1"), testing::SizeIs(1)) << "the next pass downloads it as new";
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  EXPECT_THAT(names, testing::UnorderedElementsAre(".filler", "a.txt")) << "nothing half-written is left";

  std::filesystem::remove(filler);
  clock.advance(2s);
  runPass();
  EXPECT_EQ(readFile(folder / "new.txt"), std::string(64 * 1024, 'n'));
  EXPECT_EQ(statusOf(folder / "new.txt"), "Synced");
  clock.advance(2s);
  runPass();
  EXPECT_EQ(statusOf(folder), "Synced");
}

}  // namespace
}  // namespace tessary::test
