#include "platform/file_events/inotify_watch_tree.h"

#include <sys/inotify.h>

#include <cerrno>
#include <string_view>
#include <vector>

namespace tessary::platform::file_events {

namespace {

// File-level changes of the folder's entries, and of the folder itself.
constexpr std::uint32_t kRootMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM |
                                    IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;
// Below the root a link is never followed: the listing does not enter linked folders either.
constexpr std::uint32_t kFolderMask = kRootMask | IN_DONT_FOLLOW;

bool isWithin(const std::filesystem::path& path, const std::filesystem::path& folder) {
  const std::string_view candidate = path.native();
  const std::string_view prefix = folder.native();
  if (candidate.size() < prefix.size() || candidate.compare(0, prefix.size(), prefix) != 0) return false;
  return candidate.size() == prefix.size() || candidate[prefix.size()] == '/' || prefix.ends_with('/');
}

}  // namespace

std::error_code InotifyWatchTree::watchFolder(const std::filesystem::path& folder, std::uint32_t mask) {
  const int watch = inotify_add_watch(inotifyFd_, folder.c_str(), mask);
  if (watch < 0) return {errno, std::generic_category()};
  folders_[watch] = folder;
  return {};
}

InotifyWatchTree::WatchResult InotifyWatchTree::watchRoot(const std::filesystem::path& root) {
  return watchFolderAndBelow(root, kRootMask);
}

InotifyWatchTree::WatchResult InotifyWatchTree::watchTree(const std::filesystem::path& folder) {
  return watchFolderAndBelow(folder, kFolderMask);
}

InotifyWatchTree::WatchResult InotifyWatchTree::watchFolderAndBelow(const std::filesystem::path& folder,
                                                                    std::uint32_t mask) {
  WatchResult result;
  result.folderError = watchFolder(folder, mask);
  if (result.folderError) {
    result.limitReached = result.folderError == std::errc::no_space_on_device;
    return result;
  }

  std::error_code error;
  std::filesystem::recursive_directory_iterator entries(
      folder, std::filesystem::directory_options::skip_permission_denied, error);
  for (const std::filesystem::recursive_directory_iterator end; !error && entries != end; entries.increment(error)) {
    std::error_code statusError;
    if (!entries->is_directory(statusError) || entries->is_symlink(statusError)) continue;
    const auto watchError = watchFolder(entries->path(), kFolderMask);
    if (watchError == std::errc::no_space_on_device) {
      result.limitReached = true;
      break;
    }
  }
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
