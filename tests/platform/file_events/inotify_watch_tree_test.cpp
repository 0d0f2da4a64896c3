#include "platform/file_events/inotify_watch_tree.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace tessary::platform::file_events {
namespace {

namespace fs = std::filesystem;

class InotifyWatchTreeTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tessary-watch-tree-XXXXXX").string();
    ASSERT_TRUE(mkdtemp(pattern.data()));
    root = pattern;
    fd = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(fd, 0);
  }
  void TearDown() override {
    close(fd);
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }

  std::set<fs::path> watchedFolders(const InotifyWatchTree& tree, int upTo = 1000) const {
    std::set<fs::path> folders;
    for (int watch = 1; watch <= upTo; ++watch) {
      if (const auto folder = tree.folderOf(watch)) folders.insert(*folder);
    }
    return folders;
  }

  fs::path root;
  int fd = -1;
};

TEST_F(InotifyWatchTreeTest, WatchesEveryFolderOfTheTreeButNotFilesOrLinkedFoldersBelowTheRoot) {
  const fs::path syncFolder = root / "Tessary";
  fs::create_directories(syncFolder / "Holiday" / "raw" / "day 1");
  fs::create_directories(syncFolder / "Notes");
  std::ofstream(syncFolder / "Holiday" / "cover.jpg") << "x";
  fs::create_directories(root / "outside");
  fs::create_directory_symlink(root / "outside", syncFolder / "Link");
  fs::create_directory_symlink(syncFolder, root / "Linked Tessary");

  struct Case {
    const char* name;
    fs::path watchedRoot;
  };
  // A sync folder that is a link to a folder is watched through the link, and its own links are
  // still not followed.
  for (const Case& test : {Case{"a folder", syncFolder}, Case{"a link to a folder", root / "Linked Tessary"}}) {
    SCOPED_TRACE(test.name);
    const fs::path& at = test.watchedRoot;
    InotifyWatchTree tree(fd);
    const auto result = tree.watchRoot(at);

    EXPECT_FALSE(result.limitReached);
    EXPECT_FALSE(result.folderError) << result.folderError.message();
    EXPECT_EQ(watchedFolders(tree), (std::set<fs::path>{at, at / "Holiday", at / "Holiday" / "raw",
                                                         at / "Holiday" / "raw" / "day 1", at / "Notes"}));
    tree.unwatchAll();
  }
}

TEST_F(InotifyWatchTreeTest, AFolderThatCameIntoTheTreeIsNotFollowedWhenItIsALink) {
  fs::create_directories(root / "outside" / "inside");
  fs::create_directory_symlink(root / "outside", root / "Link");
  InotifyWatchTree tree(fd);

  const auto result = tree.watchTree(root / "Link");

  EXPECT_EQ(result.folderError, std::errc::not_a_directory);
  EXPECT_EQ(tree.size(), 0u);
}

TEST_F(InotifyWatchTreeTest, AFolderLeavingTheTreeTakesItsSubfoldersButNotASiblingWithTheSamePrefix) {
  fs::create_directories(root / "Holiday" / "raw");
  fs::create_directories(root / "Holiday 2");
  InotifyWatchTree tree(fd);
  tree.watchTree(root);

  tree.unwatchTree(root / "Holiday");

  EXPECT_EQ(watchedFolders(tree), (std::set<fs::path>{root, root / "Holiday 2"}));
}

TEST_F(InotifyWatchTreeTest, AFolderThatCannotBeWatchedSaysWhy) {
  InotifyWatchTree tree(fd);
  const auto result = tree.watchRoot(root / "missing");
  EXPECT_EQ(result.folderError, std::errc::no_such_file_or_directory);
  EXPECT_FALSE(result.limitReached);
  EXPECT_EQ(tree.size(), 0u);
}

}  // namespace
}  // namespace tessary::platform::file_events
