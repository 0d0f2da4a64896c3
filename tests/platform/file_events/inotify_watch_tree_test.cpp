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

TEST_F(InotifyWatchTreeTest, WatchesEveryFolderOfTheTreeButNotFilesOrLinkedFolders) {
  fs::create_directories(root / "Holiday" / "raw" / "day 1");
  fs::create_directories(root / "Notes");
  std::ofstream(root / "Holiday" / "cover.jpg") << "x";
  fs::create_directories(root.parent_path() / (root.filename().string() + "-outside"));
  fs::create_directory_symlink(root.parent_path() / (root.filename().string() + "-outside"), root / "Link");

  InotifyWatchTree tree(fd);
  const auto result = tree.watchTree(root);

  EXPECT_FALSE(result.limitReached);
  EXPECT_FALSE(result.folderError);
  EXPECT_EQ(watchedFolders(tree), (std::set<fs::path>{root, root / "Holiday", root / "Holiday" / "raw",
                                                       root / "Holiday" / "raw" / "day 1", root / "Notes"}));
  fs::remove_all(root.parent_path() / (root.filename().string() + "-outside"));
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
  const auto result = tree.watchTree(root / "missing");
  EXPECT_EQ(result.folderError, std::errc::no_such_file_or_directory);
  EXPECT_FALSE(result.limitReached);
  EXPECT_EQ(tree.size(), 0u);
}

}  // namespace
}  // namespace tessary::platform::file_events
