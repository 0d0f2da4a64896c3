#include "platform/file_events/inotify_watch_tree.h"

#include <sys/inotify.h>
#include <sys/stat.h>

#include <cerrno>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace tessary::platform::file_events {

namespace {

// File-level changes of the folder's entries, and of the folder itself.
constexpr std::uint32_t kRootMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM |
                                    IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;
// Below the root a link is never followed: the listing does not enter linked folders either.
constexpr std::uint32_t kFolderMask = kRootMask | IN_DONT_FOLLOW;

bool changedAtOrAfter(const std::filesystem::path& item, const timespec& time) {
  struct stat info {};
  if (::lstat(item.c_str(), &info) != 0) return false;
  const timespec& changed = info.st_ctim;
  return changed.tv_sec > time.tv_sec || (changed.tv_sec == time.tv_sec && changed.tv_nsec >= time.tv_nsec);
}

bool isWithin(const std::filesystem::path& path, const std::filesystem::path& folder) {
  const std::string_view candidate = path.native();
  const std::string_view prefix = folder.native();
  if (candidate.size() < prefix.size() || candidate.compare(0, prefix.size(), prefix) != 0) return false;
  return candidate.size() == prefix.size() || candidate[prefix.size()] == '/' || prefix.ends_with('/');
}

}  // namespace

InotifyWatchTree::Added InotifyWatchTree::watchFolder(const std::filesystem::path& folder, std::uint32_t mask) {
  const int watch = inotify_add_watch(inotifyFd_, folder.c_str(), mask);
  if (watch < 0) return {-1, {errno, std::generic_category()}};
  // Watching a folder again gives its old watch, which now maps to where the folder is now.
  folders_[watch] = folder;
  return {watch, {}};
}

InotifyWatchTree::WatchResult InotifyWatchTree::watchRoot(const std::filesystem::path& root) {
  return watchOne(root, kRootMask, nullptr);
}

InotifyWatchTree::WatchResult InotifyWatchTree::watchBelow(const std::filesystem::path& folder, std::stop_token stop,
                                                           std::optional<timespec> changedSince) {
  return walkBelow(folder, stop, changedSince ? &*changedSince : nullptr, nullptr);
}

InotifyWatchTree::WatchResult InotifyWatchTree::watchTree(const std::filesystem::path& folder) {
  const auto result = watchOne(folder, kFolderMask, nullptr);
  if (result.folderError) return result;
  return walkBelow(folder, {}, nullptr, nullptr);
}

InotifyWatchTree::WatchResult InotifyWatchTree::rescan(const std::filesystem::path& root) {
  std::unordered_set<int> inTree;
  auto result = watchOne(root, kRootMask, &inTree);
  if (!result.folderError) result = walkBelow(root, {}, nullptr, &inTree);
  // A root that cannot be watched any more (gone, or no longer a folder) took the whole tree with
  // it; a walk cut short has not seen every folder that is still there.
  const bool rootLeft = result.folderError && !result.limitReached;
  if (!rootLeft && !result.wholeTreeWalked) return result;
  std::vector<int> leaving;
  for (const auto& [watch, path] : folders_) {
    if (!inTree.contains(watch)) leaving.push_back(watch);
  }
  for (const int watch : leaving) {
    // Fails harmlessly for a folder that was deleted: the system dropped that watch already.
    inotify_rm_watch(inotifyFd_, watch);
    folders_.erase(watch);
  }
  return result;
}

InotifyWatchTree::WatchResult InotifyWatchTree::watchOne(const std::filesystem::path& folder, std::uint32_t mask,
                                                         std::unordered_set<int>* watched) {
  WatchResult result;
  const auto added = watchFolder(folder, mask);
  result.folderError = added.error;
  result.limitReached = added.error == std::errc::no_space_on_device;
  if (watched && !added.error) watched->insert(added.watch);
  return result;
}

InotifyWatchTree::WatchResult InotifyWatchTree::walkBelow(const std::filesystem::path& folder, std::stop_token stop,
                                                          const timespec* changedSince,
                                                          std::unordered_set<int>* watched) {
  WatchResult result;
  std::error_code error;
  std::filesystem::recursive_directory_iterator entries(
      folder, std::filesystem::directory_options::skip_permission_denied, error);
  for (const std::filesystem::recursive_directory_iterator end; !error && entries != end; entries.increment(error)) {
    if (stop.stop_requested()) return result;
    std::error_code statusError;
    if (entries->is_directory(statusError) && !entries->is_symlink(statusError)) {
      const auto added = watchFolder(entries->path(), kFolderMask);
      if (added.error == std::errc::no_space_on_device) {
        result.limitReached = true;
        return result;
      }
      if (watched && !added.error) watched->insert(added.watch);
    }
    // Looked at only once watched (a file's folder is watched before the walk enters it): a change
    // made before then raised no event, but shows in the status-change time of the file, or of the
    // folder for an entry made, removed or renamed in it.
    if (changedSince && !result.changedSince) result.changedSince = changedAtOrAfter(entries->path(), *changedSince);
  }
  result.wholeTreeWalked = !error;
  return result;
}

void InotifyWatchTree::unwatchTree(const std::filesystem::path& folder) {
  std::vector<int> leaving;
  for (const auto& [watch, path] : folders_) {
    if (isWithin(path, folder)) leaving.push_back(watch);
  }
  for (const int watch : leaving) {
    inotify_rm_watch(inotifyFd_, watch);
    folders_.erase(watch);
  }
}

void InotifyWatchTree::forget(int watch) { folders_.erase(watch); }

void InotifyWatchTree::unwatchAll() {
  for (const auto& [watch, path] : folders_) inotify_rm_watch(inotifyFd_, watch);
  folders_.clear();
}

std::optional<std::filesystem::path> InotifyWatchTree::folderOf(int watch) const {
  const auto found = folders_.find(watch);
  if (found == folders_.end()) return std::nullopt;
  return found->second;
}

}  // namespace tessary::platform::file_events
