#pragma once

#include <filesystem>
#include <functional>
#include <vector>

#include "sync/disk_item.h"
#include "sync/sync_user.h"

namespace tessary {

// A snapshot of the sync folder: its scraps and its project folders with their files, each in walk
// order (names in byte order within a folder, a folder's contents right after it). Hidden items
// (names that begin with ".") are left out, and so is everything inside a hidden folder. Only
// folders and regular files are items: symbolic links are neither listed nor followed, and sockets,
// pipes and devices are left out, since reading one could block or leave the folder. Folders below
// the top level are walked but are not items of their own.
struct AllDiskItems {
  struct Project {
    DiskItem project;
    std::vector<DiskItem> assets;

    friend bool operator==(const Project&, const Project&) = default;
  };

  std::vector<DiskItem> scraps;
  std::vector<Project> projects;
  // The folders (paths below the sync folder) whose contents the walk left out: nothing below them
  // is listed, and nothing below them is missing either.
  std::vector<std::string> unlistedFolders;

  // Lists the current user's sync folder. Throws SyncDirectoryEnumerationError: syncDirectoryNotSet
  // without a signed-in user, syncDirectoryDoesNotExist when nothing is at the folder's path,
  // enumeratorFailed when it cannot be opened as a folder, and also when any folder below it cannot
  // be opened or read, or an item in it cannot be read (logged as "Failed to list sync folder"): a
  // part of the tree read as empty would make its items look deleted. An item deleted while the
  // walk reads its folder is logged ("Failed to load extended filesystem information") and left out.
  static AllDiskItems enumerate(const CurrentUserProvider& users);
  // The same for a given sync folder.
  static AllDiskItems enumerate(const std::filesystem::path& syncDirectory);

  // Called with a folder's path just before the walk opens it, for tests that change the tree
  // between the walk's look at an item and its opening.
  using BeforeOpeningFolder = std::function<void(const std::filesystem::path&)>;
  static AllDiskItems enumerate(const std::filesystem::path& syncDirectory, const BeforeOpeningFolder& beforeOpening);

  // The scraps, then each project folder followed by its files.
  std::vector<DiskItem> allItems() const;

  friend bool operator==(const AllDiskItems&, const AllDiskItems&) = default;
};

}  // namespace tessary
