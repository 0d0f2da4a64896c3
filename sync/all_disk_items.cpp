#include "sync/all_disk_items.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <unordered_map>

#include "foundation/log.h"
#include "sync/sync_directory_enumeration_error.h"

namespace tessary {

namespace {

struct Entry {
  std::string name;
  bool isDirectory;
  std::string systemFileId;
  Clock::WallTime lastModificationDate;
};

Clock::WallTime modificationTime(const struct stat& info) {
  const auto sinceEpoch = std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec);
  return Clock::WallTime(std::chrono::duration_cast<Clock::WallTime::duration>(sinceEpoch));
}

// The listed entries of one open folder, in byte order of their names; the folder is closed again
// before its subfolders are walked, so the walk holds one descriptor however deep it goes.
std::vector<Entry> readFolder(DIR* folder, const std::filesystem::path& path) {
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(folder)) {
    // Hidden items, "." and ".." among them, are not synced, nor is anything inside them.
    if (entry->d_name[0] == '.') continue;
    names.emplace_back(entry->d_name);
  }
  std::sort(names.begin(), names.end());

  std::vector<Entry> entries;
  entries.reserve(names.size());
  const int descriptor = ::dirfd(folder);
  for (auto& name : names) {
    struct stat info {};
    if (::fstatat(descriptor, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      Log::application().warning("Failed to load extended filesystem information",
                                 LogContext((path / name).string()));
      continue;
    }
    const bool isDirectory = S_ISDIR(info.st_mode);
    if (!isDirectory && !S_ISREG(info.st_mode)) continue;
    entries.push_back({std::move(name), isDirectory, std::to_string(info.st_ino), modificationTime(info)});
  }
  return entries;
}

class Walk {
 public:
  explicit Walk(const std::filesystem::path& syncDirectory) : syncDirectory_(syncDirectory) {}

  void folder(const std::filesystem::path& path, const std::string& relativePrefix, int level, DIR* open) {
    const std::vector<Entry> entries = readFolder(open, path);
    ::closedir(open);
    for (const auto& entry : entries) {
      const std::string rootRelativePath = relativePrefix + entry.name;
      if (entry.isDirectory) {
        if (level == 1) {
          add(DiskItem(syncDirectory_, rootRelativePath, true, entry.systemFileId, entry.lastModificationDate));
        }
        const std::filesystem::path child = path / entry.name;
        // A folder that cannot be opened yields nothing, as any unreadable part of the tree.
        if (DIR* childFolder = ::opendir(child.c_str())) folder(child, rootRelativePath + "/", level + 1, childFolder);
      } else {
        add(DiskItem(syncDirectory_, rootRelativePath, false, entry.systemFileId, entry.lastModificationDate));
      }
    }
  }

  AllDiskItems result() && {
    AllDiskItems items;
    items.scraps = std::move(scraps_);
    for (auto& [name, projectItem] : projectFolders_) {
      auto assets = assetsByProject_.find(name);
      std::vector<DiskItem> projectAssets;
      if (assets != assetsByProject_.end()) projectAssets = std::move(assets->second);
      items.projects.push_back({std::move(projectItem), std::move(projectAssets)});
    }
    return items;
  }

 private:
  void add(DiskItem item) {
    switch (item.kind) {
      case DiskItem::ItemKind::scrap:
        scraps_.push_back(std::move(item));
        break;
      case DiskItem::ItemKind::projectAsset:
        assetsByProject_[*item.projectName].push_back(std::move(item));
        break;
      case DiskItem::ItemKind::project: {
        const std::string name = *item.projectName;
        if (auto known = projectIndex_.find(name); known != projectIndex_.end()) {
          projectFolders_[known->second].second = std::move(item);
        } else {
          projectIndex_.emplace(name, projectFolders_.size());
          projectFolders_.emplace_back(name, std::move(item));
        }
        break;
      }
    }
  }

  std::filesystem::path syncDirectory_;
  std::vector<DiskItem> scraps_;
  // Project folders in walk order, with an index by name.
  std::vector<std::pair<std::string, DiskItem>> projectFolders_;
  std::unordered_map<std::string, std::size_t> projectIndex_;
  std::unordered_map<std::string, std::vector<DiskItem>> assetsByProject_;
};

}  // namespace

AllDiskItems AllDiskItems::enumerate(const CurrentUserProvider& users) {
  const auto user = users.currentUser();
  if (!user) throw SyncDirectoryEnumerationError(SyncDirectoryEnumerationError::syncDirectoryNotSet);
  return enumerate(user->syncDirectory());
}

AllDiskItems AllDiskItems::enumerate(const std::filesystem::path& syncDirectory) {
  struct stat info {};
  if (::stat(syncDirectory.c_str(), &info) != 0) {
    throw SyncDirectoryEnumerationError(SyncDirectoryEnumerationError::syncDirectoryDoesNotExist);
  }
  DIR* root = ::opendir(syncDirectory.c_str());
  if (root == nullptr) throw SyncDirectoryEnumerationError(SyncDirectoryEnumerationError::enumeratorFailed);
  Walk walk(syncDirectory);
  walk.folder(syncDirectory, "", 1, root);
  return std::move(walk).result();
}

std::vector<DiskItem> AllDiskItems::allItems() const {
  std::vector<DiskItem> items = scraps;
  for (const auto& project : projects) {
    items.push_back(project.project);
    items.insert(items.end(), project.assets.begin(), project.assets.end());
  }
  return items;
}

}  // namespace tessary
