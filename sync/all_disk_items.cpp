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
#include "foundation/system_file_id.h"
#include "sync/sync_directory_enumeration_error.h"

namespace tessary {

namespace {

struct Entry {
  std::string name;
  bool isDirectory;
  std::string systemFileId;
  Clock::WallTime lastModificationDate;
};

// What the walk reads of each item in its one statx call.
constexpr unsigned kStatusMask = STATX_TYPE | STATX_MTIME | kSystemFileIdStatxMask;

Clock::WallTime modificationTime(const struct statx& status) {
  const auto sinceEpoch =
      std::chrono::seconds(status.stx_mtime.tv_sec) + std::chrono::nanoseconds(status.stx_mtime.tv_nsec);
  return Clock::WallTime(std::chrono::duration_cast<Clock::WallTime::duration>(sinceEpoch));
}

// The listed entries of one open folder, in byte order of their names; the folder is closed again
// before its subfolders are walked, so the walk holds one descriptor however deep it goes.
std::vector<Entry> readFolder(DIR* folder, const std::filesystem::path& path, int level, SystemFileIdReader& fileIds) {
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
    struct statx status {};
    if (::statx(descriptor, name.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, kStatusMask, &status) != 0) {
      Log::application().warning("Failed to load extended filesystem information",
                                 LogContext((path / name).string()));
      continue;
    }
    const bool isDirectory = S_ISDIR(status.stx_mode);
    if (!isDirectory && !S_ISREG(status.stx_mode)) continue;
    std::string systemFileId;
    // Folders below the top are walked but are not items, so they need no number.
    if (!isDirectory || level == 1) {
      const auto number = fileIds.read(descriptor, name.c_str(), status);
      if (!number) {
        Log::application().warning("Failed to load system file id", LogContext((path / name).string()));
        continue;
      }
      systemFileId = std::to_string(*number);
    }
    entries.push_back({std::move(name), isDirectory, std::move(systemFileId), modificationTime(status)});
  }
  return entries;
}

class Walk {
 public:
  explicit Walk(const std::filesystem::path& syncDirectory) : syncDirectory_(syncDirectory) {}

  // `projectAssets` is where the files of the project being walked go, none at the top level.
  void folder(const std::filesystem::path& path, const std::string& relativePrefix, int level, DIR* open,
              std::vector<DiskItem>* projectAssets) {
    std::vector<Entry> entries = readFolder(open, path, level, fileIds_);
    ::closedir(open);
    for (auto& entry : entries) {
      std::string rootRelativePath = relativePrefix + entry.name;
      if (entry.isDirectory) {
        std::vector<DiskItem>* assets = projectAssets;
        if (level == 1) {
          add(DiskItem(syncDirectory_, rootRelativePath, true, std::move(entry.systemFileId),
                       entry.lastModificationDate));
          assets = &assetsByProject_[entry.name];
        }
        const std::filesystem::path child = path / entry.name;
        // A folder that cannot be opened yields nothing, as any unreadable part of the tree.
        if (DIR* childFolder = ::opendir(child.c_str())) {
          folder(child, rootRelativePath + "/", level + 1, childFolder, assets);
        }
      } else {
        DiskItem item(syncDirectory_, std::move(rootRelativePath), false, std::move(entry.systemFileId),
                      entry.lastModificationDate);
        if (projectAssets) {
          projectAssets->push_back(std::move(item));
        } else {
          add(std::move(item));
        }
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
        // The walk hands a project's files to its list directly.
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
  SystemFileIdReader fileIds_;
  std::vector<DiskItem> scraps_;
  // Project folders in walk order, with an index by name.
  std::vector<std::pair<std::string, DiskItem>> projectFolders_;
  std::unordered_map<std::string, std::size_t> projectIndex_;
  // Node-based: the walk keeps a pointer to a project's list while it walks the project.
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
  walk.folder(syncDirectory, "", 1, root, nullptr);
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
