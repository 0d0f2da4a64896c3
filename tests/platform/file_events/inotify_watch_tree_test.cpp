#include "platform/file_events/inotify_watch_tree.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "tests/support/temporary_folder.h"

namespace tessary::platform::file_events {
namespace {

namespace fs = std::filesystem;

class InotifyWatchTreeTest : public testing::Test {
 protected:
  void SetUp() override {
    fd = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(fd, 0);
  }
  void TearDown() override { close(fd); }

  std::set<fs::path> watchedFolders(const InotifyWatchTree& tree, int upTo = 1000) const {
    std::set<fs::path> folders;
    for (int watch = 1; watch <= upTo; ++watch) {
      if (const auto folder = tree.folderOf(watch)) folders.insert(*folder);
    }
    return folders;
  }

  static std::optional<int> watchOn(const InotifyWatchTree& tree, const fs::path& folder, int upTo = 1000) {
    for (int watch = 1; watch <= upTo; ++watch) {
      if (tree.folderOf(watch) == folder) return watch;
    }
    return std::nullopt;
  }

  // The watches of the events queued so far. The kernel queues an event before the call that
  // caused it returns, so nothing is waited for.
  std::vector<int> takeQueuedEventWatches() const {
    std::vector<int> watches;
    alignas(inotify_event) char buffer[64 * 1024];
    for (pollfd ready{fd, POLLIN, 0}; poll(&ready, 1, 0) == 1;) {
      const ssize_t length = read(fd, buffer, sizeof buffer);
      if (length <= 0) break;
      for (const char* at = buffer; at < buffer + length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(at);
        watches.push_back(event->wd);
        at += sizeof(inotify_event) + event->len;
      }
    }
    return watches;
  }

  test::TemporaryFolder folder;
  const fs::path root = folder.path();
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
    const auto rootResult = tree.watchRoot(at);
    const auto belowResult = tree.watchBelow(at);

    EXPECT_FALSE(rootResult.folderError) << rootResult.folderError.message();
    EXPECT_FALSE(belowResult.limitReached);
    EXPECT_TRUE(belowResult.wholeTreeWalked);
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

TEST_F(InotifyWatchTreeTest, AStoppedWalkWatchesNothingFurther) {
  fs::create_directories(root / "Holiday" / "raw");
  InotifyWatchTree tree(fd);
  tree.watchRoot(root);
  std::stop_source stop;
  stop.request_stop();

  const auto result = tree.watchBelow(root, stop.get_token());

  EXPECT_FALSE(result.wholeTreeWalked);
  EXPECT_EQ(watchedFolders(tree), (std::set<fs::path>{root}));
}

TEST_F(InotifyWatchTreeTest, AWalkTellsWhetherAnItemBelowChangedSinceAGivenTime) {
  fs::create_directories(root / "Holiday" / "raw");
  std::ofstream(root / "Holiday" / "raw" / "notes.txt") << "x";
  struct Case {
    const char* name;
    std::optional<timespec> since;
    bool changed;
  };
  const Case cases[] = {
      {"no time given", std::nullopt, false},
      {"since long ago", timespec{0, 0}, true},
      {"since a time still to come", timespec{std::time(nullptr) + 3600, 0}, false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    InotifyWatchTree tree(fd);
    tree.watchRoot(root);
    const auto result = tree.watchBelow(root, {}, test.since);
    EXPECT_EQ(result.changedSince, test.changed);
    EXPECT_TRUE(result.wholeTreeWalked);
    tree.unwatchAll();
  }
}

// The tree reads no events here: what changes goes unseen, as when the event queue overflowed.
TEST_F(InotifyWatchTreeTest, ARescanWatchesNewFoldersAndDropsTheWatchesOfFoldersThatLeftTheTree) {
  const fs::path syncFolder = root / "Tessary";
  fs::create_directories(syncFolder / "Kept" / "deep");
  fs::create_directories(syncFolder / "Deleted" / "inner");
  fs::create_directories(syncFolder / "Moved out" / "inner");
  fs::create_directories(syncFolder / "Renamed");
  fs::create_directories(root / "outside");
  InotifyWatchTree tree(fd);
  tree.watchRoot(syncFolder);
  tree.watchBelow(syncFolder);
  const auto movedOut = watchOn(tree, syncFolder / "Moved out");
  const auto movedOutInner = watchOn(tree, syncFolder / "Moved out" / "inner");
  ASSERT_TRUE(movedOut && movedOutInner);

  fs::remove_all(syncFolder / "Deleted");
  fs::rename(syncFolder / "Moved out", root / "outside" / "Moved out");
  fs::rename(syncFolder / "Renamed", syncFolder / "Renamed now");
  fs::create_directories(syncFolder / "New" / "inner");
  const auto result = tree.rescan(syncFolder);

  EXPECT_FALSE(result.limitReached);
  EXPECT_FALSE(result.folderError);
  EXPECT_EQ(watchedFolders(tree),
            (std::set<fs::path>{syncFolder, syncFolder / "Kept", syncFolder / "Kept" / "deep",
                                syncFolder / "Renamed now", syncFolder / "New", syncFolder / "New" / "inner"}));
  // The kernel's watches went too, so a reused watch number cannot be taken for the old folder.
  takeQueuedEventWatches();
  std::ofstream(root / "outside" / "Moved out" / "later.txt") << "x";
  std::ofstream(root / "outside" / "Moved out" / "inner" / "later.txt") << "x";
  const auto watches = takeQueuedEventWatches();
  EXPECT_EQ(std::count(watches.begin(), watches.end(), *movedOut), 0);
  EXPECT_EQ(std::count(watches.begin(), watches.end(), *movedOutInner), 0);
}

TEST_F(InotifyWatchTreeTest, ARescanOfASyncFolderThatIsGoneDropsEveryWatch) {
  const fs::path syncFolder = root / "Tessary";
  fs::create_directories(syncFolder / "Holiday");
  InotifyWatchTree tree(fd);
  tree.watchRoot(syncFolder);
  tree.watchBelow(syncFolder);
  fs::rename(syncFolder, root / "Tessary moved away");

  const auto result = tree.rescan(syncFolder);

  EXPECT_EQ(result.folderError, std::errc::no_such_file_or_directory);
  EXPECT_EQ(tree.size(), 0u);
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
