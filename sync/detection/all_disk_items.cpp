#include "sync/detection/all_disk_items.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>

#include "foundation/file_descriptor.h"
#include "foundation/folder_identity.h"
#include "foundation/log.h"
#include "foundation/parallel_loop.h"
#include "foundation/system_file_id.h"
#include "sync/detection/sync_directory_enumeration_error.h"

namespace tessary {

namespace {

struct Entry {
  std::string name;
  bool isDirectory;
  std::string systemFileId;
  Clock::WallTime lastModificationDate;
  std::uint64_t size;
  // A file's device and status-change time, for the hash cache; none when the time is out of range.
  std::uint32_t deviceMajor;
  std::uint32_t deviceMinor;
  std::optional<std::int64_t> statusChangeTimeNs;
};

// What the walk reads of each item in its one statx call.
constexpr unsigned kStatusMask = STATX_TYPE | STATX_MTIME | STATX_CTIME | STATX_SIZE | kSystemFileIdStatxMask;

Clock::WallTime modificationTime(const struct statx& status) {
  const auto sinceEpoch =
      std::chrono::seconds(status.stx_mtime.tv_sec) + std::chrono::nanoseconds(status.stx_mtime.tv_nsec);
  return Clock::WallTime(std::chrono::duration_cast<Clock::WallTime::duration>(sinceEpoch));
}

std::optional<std::int64_t> nanosecondsSinceEpoch(const struct statx_timestamp& time) {
  std::int64_t nanoseconds = 0;
  if (__builtin_mul_overflow(time.tv_sec, std::int64_t{1'000'000'000}, &nanoseconds) ||
      __builtin_add_overflow(nanoseconds, static_cast<std::int64_t>(time.tv_nsec), &nanoseconds)) {
    return std::nullopt;
  }
  return nanoseconds;
}

std::string withReason(const std::filesystem::path& path, int error) {
  return path.string() + " (" + std::strerror(error) + ")";
}

// The sync folder itself, or an item directly in it, that cannot be read fails the whole listing:
// read as empty or left out, its items would look deleted.
[[noreturn]] void failToRead(const std::filesystem::path& path, int error) {
  Log::application().warning("Failed to list sync folder", LogContext(withReason(path, error)));
  throw SyncDirectoryEnumerationError(SyncDirectoryEnumerationError::enumeratorFailed);
}

class Walk {
 public:
  Walk(const std::filesystem::path& syncDirectory, const AllDiskItems::BeforeOpeningFolder& beforeOpening)
      : syncDirectory_(std::make_shared<const std::filesystem::path>(syncDirectory)), beforeOpening_(beforeOpening), buffer_(kBufferBytes) {}

  // Walks the open folder at `path`; `projectAssets` is where the files of the project being walked
  // go, none at the top level. Each subfolder is opened relative to its parent, whose descriptor
  // stays open meanwhile: the walk holds one descriptor per level.
  void folder(const FileDescriptor& open, const std::filesystem::path& path, const std::string& relativePrefix, int level,
              std::vector<DiskItem>* projectAssets) {
    std::vector<Entry> entries;
    if (const int error = readFolder(open.get(), path, level, entries); error != 0) {
      if (level == 1) failToRead(path, error);
      // Nothing of the folder has been listed yet: it is left out whole.
      return leaveOut(path, relativePrefix.substr(0, relativePrefix.size() - 1), error);
    }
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
        if (beforeOpening_) beforeOpening_(child);
        // O_NOFOLLOW: a folder swapped for a symbolic link since it was read is not entered.
        const FileDescriptor childFolder(
            ::openat(open.get(), entry.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (childFolder.get() < 0) {
          leaveOut(child, rootRelativePath, errno);
          continue;
        }
        folder(childFolder, child, rootRelativePath + "/", level + 1, assets);
      } else {
        DiskItem item(syncDirectory_, std::move(rootRelativePath), false, std::move(entry.systemFileId),
                      entry.lastModificationDate, entry.size);
        if (entry.statusChangeTimeNs) item.setListedStatus(entry.deviceMajor, entry.deviceMinor, *entry.statusChangeTimeNs);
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
    items.unreadableFolders = std::move(unreadableFolders_);
    // The lists grew by doubling; detection holds them for a whole pass, so each keeps only what
    // it holds (a list is moved once, one at a time).
    items.scraps = std::move(scraps_);
    items.scraps.shrink_to_fit();
    items.projects.reserve(projectFolders_.size());
    for (auto& [name, projectItem] : projectFolders_) {
      auto assets = assetsByProject_.find(name);
      std::vector<DiskItem> projectAssets;
      if (assets != assetsByProject_.end()) projectAssets = std::move(assets->second);
      projectAssets.shrink_to_fit();
      items.projects.push_back({std::move(projectItem), std::move(projectAssets)});
    }
    return items;
  }

 private:
  static constexpr std::size_t kBufferBytes = 64 * 1024;
  // Smaller folders are read on the walk's own thread: handing them out would cost more than it saves.
  static constexpr std::size_t kParallelFrom = 128;
  static constexpr std::size_t kMaxHelpers = 3;

  // What one look at an item found.
  struct Look {
    int error = 0;  // statx's errno; 0 when the item was read
    std::uint32_t mode = 0;
    Clock::WallTime lastModificationDate;
    std::uint64_t size = 0;
    std::uint32_t deviceMajor = 0;
    std::uint32_t deviceMinor = 0;
    std::optional<std::int64_t> statusChangeTimeNs;
    bool needsNumber = false;
    std::optional<std::int64_t> number;  // none when the item went away meanwhile
  };

  // A folder below the sync folder that cannot be read, or that holds an item that cannot be read,
  // is left out with everything below it, and reported: read as empty, its items would look deleted.
  void leaveOut(const std::filesystem::path& path, std::string rootRelativePath, int error) {
    Log::application().warning("Leaving out a folder that cannot be read", LogContext(withReason(path, error)));
    unreadableFolders_.push_back(std::move(rootRelativePath));
  }

  // Fills `entries` with the listed entries of one folder, in byte order of their names. Answers 0,
  // or the error of the folder or of an item in it that could not be read.
  int readFolder(int folder, const std::filesystem::path& path, int level, std::vector<Entry>& entries) {
    std::vector<std::string> names;
    for (;;) {
      const ssize_t filled = ::getdents64(folder, buffer_.data(), buffer_.size());
      if (filled < 0) return errno;
      if (filled == 0) break;
      for (ssize_t offset = 0; offset < filled;) {
        const auto* entry = reinterpret_cast<const struct dirent64*>(buffer_.data() + offset);
        offset += entry->d_reclen;
        // Hidden items, "." and ".." among them, are not synced, nor is anything inside them.
        if (entry->d_name[0] == '.') continue;
        names.emplace_back(entry->d_name);
      }
    }
    std::sort(names.begin(), names.end());

    const std::vector<Look> looks = lookAt(folder, names, level);

    entries.reserve(names.size());
    for (std::size_t index = 0; index < names.size(); ++index) {
      const Look& look = looks[index];
      std::string& name = names[index];
      if (look.error != 0) {
        // Only an item deleted since its folder was read is passed over; any other failure to read
        // it fails the folder.
        if (look.error != ENOENT) {
          if (level == 1) failToRead(path / name, look.error);
          entries.clear();
          return look.error;
        }
        Log::application().warning("Failed to load extended filesystem information",
                                   LogContext((path / name).string()));
        continue;
      }
      const bool isDirectory = S_ISDIR(look.mode);
      if (!isDirectory && !S_ISREG(look.mode)) continue;
      std::string systemFileId;
      if (look.needsNumber) {
        if (!look.number) {
          Log::application().warning("Failed to load system file id", LogContext((path / name).string()));
          continue;
        }
        systemFileId = std::to_string(*look.number);
      }
      entries.push_back({std::move(name), isDirectory, std::move(systemFileId), look.lastModificationDate,
                         isDirectory ? 0 : look.size, look.deviceMajor, look.deviceMinor, look.statusChangeTimeNs});
    }
    return 0;
  }

  // One statx per item, and the file number of the items that are listed. These system calls are
  // most of the listing's time; in a large folder several threads make them.
  std::vector<Look> lookAt(int folder, const std::vector<std::string>& names, int level) {
    std::vector<Look> looks(names.size());
    const auto look = [&](std::size_t worker, std::size_t index) {
      Look& found = looks[index];
      struct statx status {};
      if (::statx(folder, names[index].c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, kStatusMask, &status) != 0) {
        found.error = errno;
        return;
      }
      found.mode = status.stx_mode;
      found.lastModificationDate = modificationTime(status);
      found.size = status.stx_size;
      found.deviceMajor = status.stx_dev_major;
      found.deviceMinor = status.stx_dev_minor;
      // Asked for, yet left out by some file systems: then the hash cache looks at the file itself.
      if (status.stx_mask & STATX_CTIME) found.statusChangeTimeNs = nanosecondsSinceEpoch(status.stx_ctime);
      // Folders below the top are walked but are not items, so they need no number.
      found.needsNumber = S_ISREG(status.stx_mode) || (S_ISDIR(status.stx_mode) && level == 1);
      if (found.needsNumber) found.number = fileIds_[worker].read(folder, names[index].c_str(), status);
    };
    if (names.size() >= kParallelFrom && parallel()) {
      loop_->run(names.size(), look);
    } else {
      for (std::size_t index = 0; index < names.size(); ++index) look(0, index);
    }
    return looks;
  }

  // The helper threads, made when the first large folder comes; none on a single processor.
  bool parallel() {
    if (!loop_) {
      const std::size_t processors = std::thread::hardware_concurrency();
      if (processors <= 1) return false;
      loop_ = std::make_unique<ParallelLoop>(std::min<std::size_t>(kMaxHelpers, processors - 1));
      fileIds_.resize(loop_->workers());
    }
    return true;
  }

  void add(DiskItem item) {
    switch (item.kind) {
      case DiskItem::ItemKind::scrap:
        scraps_.push_back(std::move(item));
        break;
      case DiskItem::ItemKind::projectAsset:
        // The walk hands a project's files to its list directly.
        break;
      case DiskItem::ItemKind::project: {
        const std::string name = *item.projectName();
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

  // Shared by every item, which derives its absolute path from it.
  std::shared_ptr<const std::filesystem::path> syncDirectory_;
  const AllDiskItems::BeforeOpeningFolder& beforeOpening_;
  // What getdents64 fills; a folder is read whole before its subfolders are walked.
  std::vector<char> buffer_;
  // One reader for each thread that reads items.
  std::vector<SystemFileIdReader> fileIds_ = std::vector<SystemFileIdReader>(1);
  std::unique_ptr<ParallelLoop> loop_;
  std::vector<DiskItem> scraps_;
  // Project folders in walk order, with an index by name.
  std::vector<std::pair<std::string, DiskItem>> projectFolders_;
  std::unordered_map<std::string, std::size_t> projectIndex_;
  // Node-based: the walk keeps a pointer to a project's list while it walks the project.
  std::unordered_map<std::string, std::vector<DiskItem>> assetsByProject_;
  std::vector<std::string> unreadableFolders_;
};

}  // namespace

AllDiskItems AllDiskItems::enumerate(const CurrentUserProvider& users) {
  const auto user = users.currentUser();
  if (!user) throw SyncDirectoryEnumerationError(SyncDirectoryEnumerationError::syncDirectoryNotSet);
  return enumerate(*user);
}

AllDiskItems AllDiskItems::enumerate(const SyncUser& user) {
  return list(user.syncDirectory(), user.syncDirectoryIdentity(), nullptr);
}

AllDiskItems AllDiskItems::enumerate(const std::filesystem::path& syncDirectory) {
  return enumerate(syncDirectory, nullptr);
}

AllDiskItems AllDiskItems::enumerate(const std::filesystem::path& syncDirectory,
                                     const BeforeOpeningFolder& beforeOpening) {
  return list(syncDirectory, std::nullopt, beforeOpening);
}

AllDiskItems AllDiskItems::list(const std::filesystem::path& syncDirectory, const std::optional<FolderIdentity>& chosen,
                                const BeforeOpeningFolder& beforeOpening) {
  struct stat info {};
  if (::lstat(syncDirectory.c_str(), &info) != 0) {
    throw SyncDirectoryEnumerationError(SyncDirectoryEnumerationError::syncDirectoryDoesNotExist);
  }
  // The folder itself, never one that a symbolic link at its path leads to. The walk reads the
  // folder whose identity was looked at, also when another takes its path meanwhile.
  const FileDescriptor itself = openFolderItself(syncDirectory);
  const bool folderOrLink = S_ISDIR(info.st_mode) || S_ISLNK(info.st_mode);
  if (chosen && folderOrLink && folderIdentity(itself) != chosen) {
    throw SyncDirectoryEnumerationError(SyncDirectoryEnumerationError::syncDirectoryReplaced);
  }
  const FileDescriptor root(itself.valid() ? ::openat(itself.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1);
  if (root.get() < 0) throw SyncDirectoryEnumerationError(SyncDirectoryEnumerationError::enumeratorFailed);
  Walk walk(syncDirectory, beforeOpening);
  walk.folder(root, syncDirectory, "", 1, nullptr);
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
