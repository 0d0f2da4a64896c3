// A folder below the sync folder that the app cannot read, through the app's sync pass against a
// real folder, store and devservice: nothing in it changes, the rest syncs, and once it can be read
// again the next pass syncs it.
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/without_privileged_file_access.h"
#include "tests/sync/real_pass_fixture.h"

namespace tessary::test {
namespace {

using std::filesystem::perms;

class UnreadableFolderTest : public RealPassFixture {
 protected:
  // The pass reads as an unprivileged user, for whom folder permissions apply (root reads any
  // folder). The fixture's files become that user's, so that the pass can still write them.
  bool runPassWithoutPrivileges() {
    if (::geteuid() == 0) {
      for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path())) {
        if (::lchown(entry.path().c_str(), kNobody, kNobody) != 0) ADD_FAILURE() << "chown " << entry.path();
      }
      if (::chown(folder.path().c_str(), kNobody, kNobody) != 0) ADD_FAILURE() << "chown " << folder.path();
    }
    const WithoutPrivilegedFileAccess unprivileged;
    if (!unprivileged.effective()) return false;
    runPass();
    return true;
  }

  std::vector<std::string> serverPaths(const std::string& projectId) {
    std::vector<std::string> paths;
    const auto assets = projectId.empty() ? cd->loadScraps() : cd->loadProjectAssets(projectId);
    for (const auto& row : assets) paths.push_back(*row.apiFilePath);
    std::sort(paths.begin(), paths.end());
    return paths;
  }

  std::size_t leftOutLines(const std::filesystem::path& folderPath) {
    const auto texts = capture.log().texts("application");
    return std::count(texts.begin(), texts.end(),
                      "[!!] Leaving out a folder that cannot be read: " + folderPath.string() + " (Permission denied)");
  }

  static constexpr uid_t kNobody = 65534;
};

// A subfolder of one project and a whole other project cannot be read; the server changed things
// in both, and files were added elsewhere.
TEST_F(UnreadableFolderTest, NothingInAnUnreadableFolderChangesTheRestSyncsAndItSyncsOnceReadable) {
  const auto album = syncedProject("p1", "Album");
  syncedFile(&album, "mix/kept.wav", "kept");
  const auto goneOnServer = syncedFile(&album, "mix/gone.wav", "gone");
  syncedFile(&album, "top.wav", "top");
  const auto live = syncedProject("p2", "Live");
  const auto liveGoneOnServer = syncedFile(&live, "a.wav", "a");
  // The server's changes below the unreadable folders.
  seedServerAsset("p1", "mix/new.wav", "new");
  service.deleteAsset(*goneOnServer.apiAssetId);
  seedServerAsset("p2", "b.wav", "b");
  service.deleteAsset(*liveGoneOnServer.apiAssetId);
  service.renameProject("p2", "Live 2");
  // Local changes elsewhere.
  diskFileAt("Album/fresh.wav", "fresh");
  diskFileAt("scrap.txt", "scrap");
  const auto mix = syncDirectory / "Album/mix";
  const auto liveFolder = syncDirectory / "Live";
  std::filesystem::permissions(mix, perms::none);
  std::filesystem::permissions(liveFolder, perms::none);

  for (int pass = 1; pass <= 2; ++pass) {
    SCOPED_TRACE("pass " + std::to_string(pass));
    if (!runPassWithoutPrivileges()) GTEST_SKIP() << "cannot read as another user than root";
    EXPECT_FALSE(pausedByPass);
    // Elsewhere, the local changes were sent.
    EXPECT_THAT(serverPaths(""), testing::ElementsAre("scrap.txt"));
    EXPECT_THAT(serverPaths("p1"), testing::ElementsAre("fresh.wav", "mix/gone.wav", "mix/kept.wav", "top.wav"));
    // Below the folders, the rows stay as they were and nothing came or went.
    EXPECT_THAT(serverPaths("p2"), testing::ElementsAre("a.wav"));
    EXPECT_EQ(projectRowAt("Live")->apiName, "Live");
    EXPECT_TRUE(requestsWith("DELETE").empty());
    EXPECT_TRUE(dialogs.opened().empty());
    EXPECT_EQ(statusOf(mix), "SyncFailed");
    EXPECT_EQ(statusOf(liveFolder), "SyncFailed");
    EXPECT_EQ(leftOutLines(mix), static_cast<std::size_t>(pass));
    EXPECT_EQ(leftOutLines(liveFolder), static_cast<std::size_t>(pass));
  }
  std::filesystem::permissions(mix, perms::owner_all);
  std::filesystem::permissions(liveFolder, perms::owner_all);
  EXPECT_TRUE(std::filesystem::exists(mix / "gone.wav"));
  EXPECT_TRUE(std::filesystem::exists(liveFolder / "a.wav"));

  ASSERT_TRUE(runPassWithoutPrivileges());

  // (The server's deletions go to the Trash, which this test does not give the pass.)
  EXPECT_THAT(serverPaths("p1"), testing::IsSupersetOf({"mix/kept.wav", "mix/new.wav"}));
  EXPECT_THAT(serverPaths("p2"), testing::Contains("b.wav"));
  EXPECT_EQ(readFile(mix / "new.wav"), "new");
  EXPECT_EQ(projectRowAt("Live 2")->apiName, "Live 2");
  EXPECT_EQ(readFile(syncDirectory / "Live 2/b.wav"), "b");
  EXPECT_EQ(leftOutLines(mix), 2u);
}

// Only what lies in the unreadable folder waits: a project folder, a scrap and a subfolder whose
// names merely start with its name sync as usual, their local and their server changes alike.
TEST_F(UnreadableFolderTest, ItemsWhoseNamesStartWithTheUnreadableFoldersNameSync) {
  const auto album = syncedProject("p1", "Album");
  syncedFile(&album, "a.wav", "a");
  const auto album2 = syncedProject("p2", "Album 2");
  syncedFile(&album2, "kept.wav", "kept");
  const auto live = syncedProject("p3", "Live");
  seedServerAsset("p2", "new.wav", "new");
  seedServerAsset("", "Album notes.txt", "server notes");
  seedServerAsset("p3", "mix 2/new.wav", "live new");
  diskFileAt("Album 2/fresh.wav", "fresh");
  diskFileAt("Album.txt", "scrap");
  diskFileAt("Live/mix/take.wav", "take");
  diskFileAt("Live/mix 2/fresh.wav", "live fresh");
  const auto unreadableAlbum = syncDirectory / "Album";
  const auto unreadableMix = syncDirectory / "Live/mix";
  std::filesystem::permissions(unreadableAlbum, perms::none);
  std::filesystem::permissions(unreadableMix, perms::none);

  const bool ran = runPassWithoutPrivileges();
  std::filesystem::permissions(unreadableAlbum, perms::owner_all);
  std::filesystem::permissions(unreadableMix, perms::owner_all);
  if (!ran) GTEST_SKIP() << "cannot read as another user than root";

  EXPECT_EQ(leftOutLines(unreadableAlbum), 1u);
  EXPECT_EQ(leftOutLines(unreadableMix), 1u);
  EXPECT_THAT(serverPaths(""), testing::ElementsAre("Album notes.txt", "Album.txt"));
  EXPECT_THAT(serverPaths("p2"), testing::ElementsAre("fresh.wav", "kept.wav", "new.wav"));
  EXPECT_THAT(serverPaths("p3"), testing::ElementsAre("mix 2/fresh.wav", "mix 2/new.wav"));
  EXPECT_EQ(readFile(syncDirectory / "Album 2/new.wav"), "new");
  EXPECT_EQ(readFile(syncDirectory / "Album notes.txt"), "server notes");
  EXPECT_EQ(readFile(syncDirectory / "Live/mix 2/new.wav"), "live new");
  for (const auto* synced : {"Album 2", "Album 2/fresh.wav", "Album.txt", "Live/mix 2/fresh.wav"}) {
    EXPECT_EQ(statusOf(syncDirectory / synced), "Synced") << synced;
  }
}

}  // namespace
}  // namespace tessary::test
