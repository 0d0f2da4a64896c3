#pragma once

#include <time.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

namespace tessary::platform::file_events {

// Keeps one inotify watch on every folder of a tree and knows which folder each watch is on.
// Not thread-safe: its stream uses it from one thread at a time.
class InotifyWatchTree {
 public:
  struct WatchResult {
    // The system's limit on watches stopped some folder from being watched.
    bool limitReached = false;
    // Why the given folder itself could not be watched; empty when it is watched.
    std::error_code folderError;
    // A walk reached every folder below the given one.
    bool wholeTreeWalked = false;
    // A walk met an item below that changed at or after the time it was given.
    bool changedSince = false;
  };

  explicit InotifyWatchTree(int inotifyFd) : inotifyFd_(inotifyFd) {}

  // Watches the root of the tree itself. A root that is a symbolic link to a folder is followed, as
  // the listing follows it; links below the root never are.
  WatchResult watchRoot(const std::filesystem::path& root);
  // Watches every folder below `folder`, which is watched already; a stop ends the walk early.
  // Symbolic links are not followed; folders that vanish or cannot be read meanwhile are skipped.
  // With `changedSince`, also tells whether an item below changed (by its status-change time) at or
  // after it: a change made in a folder before the walk watched it raised no event.
  WatchResult watchBelow(const std::filesystem::path& folder, std::stop_token stop = {},
                         std::optional<timespec> changedSince = std::nullopt);
  // Watches `folder`, which came into the tree, and every folder below it.
  WatchResult watchTree(const std::filesystem::path& folder);
  // Walks the tree below `root` again after its events were lost: folders that came meanwhile get a
  // watch, and folders that left it (deleted, or moved out) lose theirs, so that no watch keeps a
  // stale path. A walk cut short by the limit or a read error drops nothing.
  WatchResult rescan(const std::filesystem::path& root);
  // Drops the watches on `folder` and every folder below it, which left the tree.
  void unwatchTree(const std::filesystem::path& folder);
  // The system dropped this watch itself (its folder is gone).
  void forget(int watch);
  void unwatchAll();

  std::optional<std::filesystem::path> folderOf(int watch) const;
  std::size_t size() const { return folders_.size(); }

 private:
  struct Added {
    int watch = -1;
    // Empty when the folder is watched.
    std::error_code error;
  };

  // Watch `folder` alone, or every folder below it; `watched` collects their watches.
  WatchResult watchOne(const std::filesystem::path& folder, std::uint32_t mask, std::unordered_set<int>* watched);
  WatchResult walkBelow(const std::filesystem::path& folder, std::stop_token stop, const timespec* changedSince,
                        std::unordered_set<int>* watched);
  Added watchFolder(const std::filesystem::path& folder, std::uint32_t mask);

  int inotifyFd_;
  std::unordered_map<int, std::filesystem::path> folders_;
};

}  // namespace tessary::platform::file_events
