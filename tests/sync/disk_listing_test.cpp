#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sync/detection/all_disk_items.h"
#include "sync/detection/sync_directory_enumeration_error.h"
#include "sync/sync_folder_listable.h"
#include "tests/sync/detection_fixture.h"

namespace tessary {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

std::vector<std::string> paths(const std::vector<DiskItem>& items) {
  std::vector<std::string> result;
  for (const auto& item : items) result.push_back(item.rootRelativePath());
  return result;
}

struct DerivedItem {
  const char* rootRelativePath;
  bool isDirectory;
  DiskItem::ItemKind kind;
  const char* basename;
  std::optional<std::string> projectName;
  std::optional<std::string> subfolder;
  const char* relativePath;
  // Whether the item's path holds the path inside the project as one run of text.
  bool relativePathInPlace = true;
};

TEST(DiskItemTest, AnItemsNamesAndKindComeFromItsPathBelowTheSyncFolder) {
  const DerivedItem cases[] = {
      {"notes.txt", false, DiskItem::ItemKind::scrap, "notes.txt", std::nullopt, std::nullopt, "notes.txt"},
      {"Album/take.wav", false, DiskItem::ItemKind::projectAsset, "take.wav", "Album", std::nullopt, "take.wav"},
      {"Album/mix/take2.wav", false, DiskItem::ItemKind::projectAsset, "take2.wav", "Album", "mix", "mix/take2.wav"},
      {"P/a/b/c.txt", false, DiskItem::ItemKind::projectAsset, "c.txt", "P", "a/b", "a/b/c.txt"},
      {"Album", true, DiskItem::ItemKind::project, "Album", "Album", std::nullopt, "Album"},
      // Empty components count for nothing, wherever they are.
      {"/notes.txt", false, DiskItem::ItemKind::scrap, "notes.txt", std::nullopt, std::nullopt, "notes.txt"},
      {"Album/", true, DiskItem::ItemKind::project, "Album", "Album", std::nullopt, "Album"},
      {"Album//take.wav", false, DiskItem::ItemKind::projectAsset, "take.wav", "Album", std::nullopt, "take.wav"},
      {"P/a//b/c.txt/", false, DiskItem::ItemKind::projectAsset, "c.txt", "P", "a/b", "a/b/c.txt", false},
      {"P/a/b//c.txt", false, DiskItem::ItemKind::projectAsset, "c.txt", "P", "a/b", "a/b/c.txt", false},
  };
  for (const auto& expected : cases) {
    SCOPED_TRACE(expected.rootRelativePath);
    const DiskItem item("/home/ann/Tessary", expected.rootRelativePath, expected.isDirectory, "42",
                        test::wallTime(7));
    EXPECT_EQ(item.url(), std::filesystem::path("/home/ann/Tessary") / expected.rootRelativePath);
    EXPECT_EQ(item.systemFileId, "42");
    EXPECT_EQ(item.lastModificationDate, test::wallTime(7));
    EXPECT_EQ(item.kind, expected.kind);
    EXPECT_EQ(item.basename(), expected.basename);
    EXPECT_EQ(item.projectName(), expected.projectName);
    EXPECT_EQ(item.subfolder(), expected.subfolder);
    EXPECT_EQ(item.rootRelativePath(), expected.rootRelativePath);
    EXPECT_EQ(item.relativePath(), expected.relativePath);
    EXPECT_EQ(item.relativePathView(), expected.relativePathInPlace ? std::optional<std::string_view>(expected.relativePath)
                                                                    : std::nullopt);
  }
}

class DiskListingTest : public testing::Test {
 protected:
  std::filesystem::path write(const std::string& path, const std::string& content = "x") {
    return test::writeFile(root / path, content);
  }
  void makeFolder(const std::string& path) { std::filesystem::create_directories(root / path); }

  test::ScopedLogCapture capture;
  test::TemporaryFolder folder;
  std::filesystem::path root = folder.path() / "Tessary";
};

TEST_F(DiskListingTest, AnEmptySyncFolderHasNoScrapsAndNoProjects) {
  makeFolder("");
  const AllDiskItems items = AllDiskItems::enumerate(root);
  EXPECT_THAT(items.scraps, IsEmpty());
  EXPECT_THAT(items.projects, IsEmpty());
}

TEST_F(DiskListingTest, ListsScrapsProjectsAndTheirFilesAtAnyDepth) {
  write("b.txt");
  write("a.txt");
  write("Album/mix/deep/c.wav");
  write("Album/take.wav");
  makeFolder("Album/empty/inner");
  makeFolder("Empty");

  const AllDiskItems items = AllDiskItems::enumerate(root);

  EXPECT_THAT(paths(items.scraps), ElementsAre("a.txt", "b.txt"));
  ASSERT_EQ(items.projects.size(), 2u);
  EXPECT_EQ(items.projects[0].project.rootRelativePath(), "Album");
  EXPECT_EQ(items.projects[0].project.kind, DiskItem::ItemKind::project);
  // Folders inside a project are walked but are not items of their own.
  EXPECT_THAT(paths(items.projects[0].assets), ElementsAre("Album/mix/deep/c.wav", "Album/take.wav"));
  const DiskItem& nested = items.projects[0].assets[0];
  EXPECT_EQ(nested.kind, DiskItem::ItemKind::projectAsset);
  EXPECT_EQ(nested.projectName(), "Album");
  EXPECT_EQ(nested.subfolder(), "mix/deep");
  EXPECT_EQ(nested.relativePath(), "mix/deep/c.wav");
  EXPECT_EQ(nested.url(), root / "Album/mix/deep/c.wav");
  EXPECT_EQ(items.projects[1].project.rootRelativePath(), "Empty");
  EXPECT_THAT(items.projects[1].assets, IsEmpty());

  EXPECT_THAT(paths(items.allItems()),
              ElementsAre("a.txt", "b.txt", "Album", "Album/mix/deep/c.wav", "Album/take.wav", "Empty"));
}

TEST_F(DiskListingTest, ItemsCarryTheirFileNumberAndFullPrecisionModificationTime) {
  const auto file = write("a.txt");
  const auto modified = Clock::WallTime(std::chrono::seconds(1700000000) + std::chrono::nanoseconds(123456789));
  test::setModificationTime(file, modified);

  const AllDiskItems items = AllDiskItems::enumerate(root);

  ASSERT_EQ(items.scraps.size(), 1u);
  EXPECT_EQ(items.scraps[0].systemFileId, test::fileNumberOf(file));
  EXPECT_EQ(items.scraps[0].lastModificationDate, modified);
  // What the hash cache recognises the file by, as lstat gives it.
  struct stat info {};
  ASSERT_EQ(::lstat(file.c_str(), &info), 0);
  const auto status = items.scraps[0].listedStatus();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->device, info.st_dev);
  EXPECT_EQ(status->statusChangeTimeNs, info.st_ctim.tv_sec * 1'000'000'000LL + info.st_ctim.tv_nsec);
}

// The kernel numbers a device with 12 bits of major and 20 of minor; an item keeps what fits.
TEST(DiskItemTest, KeepsAListedDeviceThatFitsTheKernelsNumbering) {
  struct Case {
    std::uint32_t major;
    std::uint32_t minor;
    std::optional<dev_t> kept;
  };
  const Case cases[] = {
      {0, 0, makedev(0, 0)},
      {8, 1, makedev(8, 1)},
      {259, 65539, makedev(259, 65539)},
      {4095, 0xFFFFF, makedev(4095, 0xFFFFF)},
      {4096, 0, std::nullopt},
      {0, 0x100000, std::nullopt},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(std::to_string(testCase.major) + ":" + std::to_string(testCase.minor));
    DiskItem item("/sync", "a.txt", false, "1", Clock::WallTime{});
    EXPECT_FALSE(item.listedStatus()) << "made without the listing";
    item.setListedStatus(testCase.major, testCase.minor, 42);
    const auto status = item.listedStatus();
    ASSERT_EQ(status.has_value(), testCase.kept.has_value());
    if (!status) continue;
    EXPECT_EQ(status->device, *testCase.kept);
    EXPECT_EQ(status->statusChangeTimeNs, 42);
  }
}

// A large folder's items are read on several threads; what comes out is the same as from a small
// one, in byte order of the names.
TEST_F(DiskListingTest, ALargeFolderListsLikeASmallOne) {
  std::vector<std::string> expected = {"Album", "Album/mix/inner.wav"};
  for (int index = 0; index < 500; ++index) {
    const std::string name = "Album/take-" + std::to_string(index) + ".wav";
    write(name);
    expected.push_back(name);
  }
  std::sort(expected.begin() + 2, expected.end());
  write("Album/mix/inner.wav");
  write("Album/.cache");
  std::filesystem::create_symlink(root / "Album/take-1.wav", root / "Album/link.wav");
  ASSERT_EQ(::mkfifo((root / "Album/pipe").c_str(), 0600), 0);

  const AllDiskItems items = AllDiskItems::enumerate(root);

  EXPECT_EQ(paths(items.allItems()), expected);
  for (const auto& item : items.allItems()) {
    SCOPED_TRACE(item.rootRelativePath());
    EXPECT_EQ(item.systemFileId, test::fileNumberOf(item.url()));
  }
}

TEST_F(DiskListingTest, HiddenItemsAndEverythingInsideHiddenFoldersAreNeverListed) {
  write(".DS_Store");
  write(".hidden/inside.txt");
  write("Album/.settings");
  write("Album/.cache/inside.txt");
  write("Album/sub/.tmp-download/part");
  write("Album/visible.txt");
  makeFolder(".trash-folder");

  const AllDiskItems items = AllDiskItems::enumerate(root);

  EXPECT_THAT(paths(items.allItems()), ElementsAre("Album", "Album/visible.txt"));
}

TEST_F(DiskListingTest, SymbolicLinksAndSpecialFilesAreNotItems) {
  write("Album/real.txt");
  const auto outside = test::writeFile(folder.path() / "outside/secret.txt", "s");
  std::filesystem::create_symlink(outside, root / "link-to-file.txt");
  std::filesystem::create_directory_symlink(outside.parent_path(), root / "LinkedFolder");
  std::filesystem::create_directory_symlink(outside.parent_path(), root / "Album/linked");
  ASSERT_EQ(::mkfifo((root / "Album/pipe").c_str(), 0600), 0);

  const AllDiskItems items = AllDiskItems::enumerate(root);

  EXPECT_THAT(paths(items.allItems()), ElementsAre("Album", "Album/real.txt"));
}

TEST_F(DiskListingTest, AMissingSyncFolderOrNoSignedInUserFailsTheListing) {
  struct Case {
    const char* name;
    std::function<AllDiskItems()> list;
    SyncDirectoryEnumerationError::Case expected;
    const char* text;
  };
  test::FixedUserProvider nobody;
  test::FixedUserProvider someone;
  someone.user = std::make_shared<test::FixedUser>("user-1", root);
  const Case cases[] = {
      {"no user", [&] { return AllDiskItems::enumerate(nobody); }, SyncDirectoryEnumerationError::syncDirectoryNotSet,
       "Sync directory is not set"},
      {"folder missing", [&] { return AllDiskItems::enumerate(someone); },
       SyncDirectoryEnumerationError::syncDirectoryDoesNotExist, "Sync directory does not exist"},
      {"a file where the folder should be",
       [&] {
         test::writeFile(root, "not a folder");
         return AllDiskItems::enumerate(someone);
       },
       SyncDirectoryEnumerationError::enumeratorFailed, "System did not return a DirectoryEnumerator"},
  };
  std::filesystem::create_directories(root.parent_path());
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    try {
      testCase.list();
      ADD_FAILURE() << "listed";
    } catch (const SyncDirectoryEnumerationError& error) {
      EXPECT_EQ(error.errorCase(), testCase.expected);
      EXPECT_STREQ(error.what(), testCase.text);
    }
  }
}

// Reads as an unprivileged user while it lives, so that folder permissions apply: root reads every
// folder whatever its permissions. setfsuid changes only this thread's file-system user id.
class ReadingAsNobody {
 public:
  ReadingAsNobody() {
    if (::geteuid() != 0) return;
    ::setfsuid(kNobody);
    changed_ = ::setfsuid(kNobody) == static_cast<int>(kNobody);
  }
  ~ReadingAsNobody() {
    if (changed_) ::setfsuid(0);
  }
  ReadingAsNobody(const ReadingAsNobody&) = delete;
  ReadingAsNobody& operator=(const ReadingAsNobody&) = delete;

  bool permissionsApply() const { return changed_ || ::geteuid() != 0; }

 private:
  static constexpr uid_t kNobody = 65534;
  bool changed_ = false;
};

void expectEnumeratorFailed(const std::function<AllDiskItems()>& list) {
  try {
    const AllDiskItems items = list();
    ADD_FAILURE() << "listed " << testing::PrintToString(paths(items.allItems()));
  } catch (const SyncDirectoryEnumerationError& error) {
    EXPECT_EQ(error.errorCase(), SyncDirectoryEnumerationError::enumeratorFailed);
    EXPECT_STREQ(error.what(), "System did not return a DirectoryEnumerator");
  }
}

bool logged(test::ScopedLogCapture& capture, const std::string& start) {
  for (const auto& entry : capture.log().entries()) {
    if (entry.text.starts_with(start)) return true;
  }
  return false;
}

std::vector<std::string> assetPaths(const AllDiskItems& items, const std::string& project) {
  for (const auto& listed : items.projects) {
    if (listed.project.rootRelativePath() == project) return paths(listed.assets);
  }
  ADD_FAILURE() << "no project " << project;
  return {};
}

// Read as empty, an unreadable folder would make everything in it look deleted: it is left out
// whole and named, and the rest of the tree lists.
TEST_F(DiskListingTest, AFolderBelowTheSyncFolderThatCannotBeReadIsLeftOutAndNamed) {
  using std::filesystem::perms;
  constexpr int kMany = 300;
  std::vector<std::string> many;
  for (int index = 0; index < kMany; ++index) many.push_back("Album/many/" + std::to_string(index) + ".wav");
  std::sort(many.begin(), many.end());
  struct Case {
    const char* name;
    const char* folder;
    perms permissions;
    std::vector<std::string> albumAssets;
  };
  std::vector<std::string> withoutMix = many;
  withoutMix.push_back("Album/take.wav");
  const Case cases[] = {
      // The project folder itself is still listed: only what is inside it was not seen.
      {"a project folder that cannot be opened", "Album", perms::none, {}},
      {"a folder deeper inside", "Album/mix", perms::none, withoutMix},
      // Its names can be read, but not the items behind them.
      {"a folder that can be read but not searched", "Album/mix",
       perms::owner_read | perms::group_read | perms::others_read, withoutMix},
      // Its items are read on several threads.
      {"a large folder that can be read but not searched", "Album/many",
       perms::owner_read | perms::group_read | perms::others_read, {"Album/mix/take2.wav", "Album/take.wav"}},
  };
  write("notes.txt");
  write("Album/take.wav");
  write("Album/mix/take2.wav");
  for (const auto& path : many) write(path);
  write("Other/kept.txt");
  // Everything up to the sync folder can be searched by anyone.
  std::filesystem::permissions(folder.path(), perms::owner_all | perms::group_exec | perms::others_exec);
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    const auto unreadable = root / testCase.folder;
    std::filesystem::permissions(unreadable, testCase.permissions);
    std::optional<AllDiskItems> items;
    {
      const ReadingAsNobody nobody;
      if (!nobody.permissionsApply()) GTEST_SKIP() << "cannot read as another user than root";
      items = AllDiskItems::enumerate(root);
    }
    EXPECT_THAT(items->unreadableFolders, ElementsAre(testCase.folder));
    EXPECT_THAT(paths(items->scraps), ElementsAre("notes.txt"));
    EXPECT_EQ(assetPaths(*items, "Album"), testCase.albumAssets);
    EXPECT_THAT(assetPaths(*items, "Other"), ElementsAre("Other/kept.txt"));
    EXPECT_TRUE(logged(capture, "[!!] Leaving out a folder that cannot be read: " + unreadable.string()));
    std::filesystem::permissions(unreadable, perms::owner_all | perms::group_read | perms::group_exec |
                                                 perms::others_read | perms::others_exec);
    capture.log().clear();
  }
  // Readable again, the same tree lists whole.
  const AllDiskItems items = AllDiskItems::enumerate(root);
  EXPECT_THAT(items.unreadableFolders, IsEmpty());
  EXPECT_EQ(assetPaths(items, "Album").size(), 2u + kMany);
}

// Without its own folder nothing can be listed: the listing fails, as for a missing folder.
TEST_F(DiskListingTest, ASyncFolderThatCannotBeReadFailsTheListing) {
  using std::filesystem::perms;
  write("notes.txt");
  write("Album/take.wav");
  std::filesystem::permissions(folder.path(), perms::owner_all | perms::group_exec | perms::others_exec);
  const FolderIdentity chosen = folderIdentity(root).value();
  for (const perms permissions : {perms::none, perms::owner_read | perms::group_read | perms::others_read}) {
    std::filesystem::permissions(root, permissions);
    {
      const ReadingAsNobody nobody;
      if (!nobody.permissionsApply()) GTEST_SKIP() << "cannot read as another user than root";
      EXPECT_FALSE(isListableSyncFolder(root, chosen));
      expectEnumeratorFailed([&] { return AllDiskItems::enumerate(root); });
    }
    std::filesystem::permissions(root, perms::owner_all | perms::group_read | perms::group_exec | perms::others_read |
                                           perms::others_exec);
    const ReadingAsNobody nobody;
    EXPECT_TRUE(isListableSyncFolder(root, chosen));
  }
  EXPECT_FALSE(isListableSyncFolder(folder.path() / "missing", chosen));
}

// Between the walk's look at a folder and its opening, the folder is replaced by a link to a folder
// outside the sync folder: the link is not entered, and the folder is left out rather than read as
// empty.
TEST_F(DiskListingTest, AFolderSwappedForALinkBeforeItIsOpenedIsNotEntered) {
  const auto outside = test::writeFile(folder.path() / "outside/secret.txt", "s").parent_path();
  for (const char* swapped : {"Album", "Album/mix"}) {
    SCOPED_TRACE(swapped);
    write("Album/mix/take.wav");
    write("Album/kept.wav");
    const auto target = root / swapped;
    const AllDiskItems items = AllDiskItems::enumerate(root, [&](const std::filesystem::path& opening) {
      if (opening != target) return;
      std::filesystem::remove_all(target);
      std::filesystem::create_directory_symlink(outside, target);
    });
    EXPECT_THAT(items.unreadableFolders, ElementsAre(swapped));
    for (const auto& item : items.allItems()) EXPECT_EQ(item.rootRelativePath().find("secret"), std::string::npos);
    EXPECT_TRUE(logged(capture, "[!!] Leaving out a folder that cannot be read: " + target.string()));
    std::filesystem::remove_all(root / "Album");
  }
}

TEST_F(DiskListingTest, TheCurrentUsersSyncFolderIsListed) {
  write("a.txt");
  test::FixedUserProvider users;
  users.user = std::make_shared<test::FixedUser>("user-1", root);
  EXPECT_EQ(AllDiskItems::enumerate(users), AllDiskItems::enumerate(root));
  EXPECT_THAT(paths(AllDiskItems::enumerate(users).scraps), ElementsAre("a.txt"));
}

// What is at the sync folder's path when a pass lists it, the folder having been chosen with one
// file in it. Only the chosen folder itself is listed; a link (also one to the chosen folder moved
// elsewhere) or another folder fails the listing, and the look the supervisor takes while it waits
// for the folder says the same.
TEST_F(DiskListingTest, OnlyTheChosenFolderItselfIsListedAtTheSyncFoldersPath) {
  struct Case {
    const char* name;
    std::function<void()> replace;
    bool listed;
  };
  const auto away = folder.path() / "Tessary away";
  const auto other = folder.path() / "Other";
  const Case cases[] = {
      {"the chosen folder", [] {}, true},
      {"the chosen folder renamed and put back",
       [&] {
         std::filesystem::rename(root, away);
         std::filesystem::rename(away, root);
       },
       true},
      {"a link to another folder",
       [&] {
         std::filesystem::rename(root, away);
         std::filesystem::create_directory_symlink(other, root);
       },
       false},
      {"a link to the chosen folder, moved elsewhere",
       [&] {
         std::filesystem::rename(root, away);
         std::filesystem::create_directory_symlink(away, root);
       },
       false},
      {"a link that leads nowhere",
       [&] {
         std::filesystem::rename(root, away);
         std::filesystem::create_directory_symlink(folder.path() / "nothing", root);
       },
       false},
      {"another folder moved there",
       [&] {
         std::filesystem::rename(root, away);
         std::filesystem::rename(other, root);
       },
       false},
      // The file system may give the new folder the removed one's inode.
      {"a folder made anew after the chosen one was removed",
       [&] {
         std::filesystem::remove_all(root);
         std::filesystem::create_directory(root);
         write("a.txt");
       },
       false},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    std::filesystem::remove_all(root);  // a link itself, not what it leads to
    std::filesystem::remove_all(away);
    std::filesystem::remove_all(other);
    write("a.txt");
    test::writeFile(other / "b.txt", "theirs");
    const auto user = std::make_shared<test::FixedUser>("user-1", root);
    test::FixedUserProvider users;
    users.user = user;

    testCase.replace();

    EXPECT_EQ(isListableSyncFolder(root, user->syncDirectoryIdentity()), testCase.listed);
    try {
      const AllDiskItems items = AllDiskItems::enumerate(users);
      EXPECT_TRUE(testCase.listed) << "listed " << testing::PrintToString(paths(items.allItems()));
      EXPECT_THAT(paths(items.allItems()), ElementsAre("a.txt"));
    } catch (const SyncDirectoryEnumerationError& error) {
      EXPECT_FALSE(testCase.listed) << error.what();
      EXPECT_EQ(error.errorCase(), SyncDirectoryEnumerationError::syncDirectoryReplaced);
      EXPECT_STREQ(error.what(), "Sync directory is not the folder that was chosen");
    }
  }
}

// Listed by its path alone, the sync folder is still never reached through a link at that path.
TEST_F(DiskListingTest, ALinkAtTheSyncFoldersPathIsNotFollowed) {
  test::writeFile(folder.path() / "Other" / "b.txt", "theirs");
  std::filesystem::create_directory_symlink(folder.path() / "Other", root);
  expectEnumeratorFailed([&] { return AllDiskItems::enumerate(root); });
}

}  // namespace
}  // namespace tessary
