#pragma once

#include <filesystem>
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

  // Lists the current user's sync folder. Throws SyncDirectoryEnumerationError: syncDirectoryNotSet
  // without a signed-in user, syncDirectoryDoesNotExist when nothing is at the folder's path,
  // enumeratorFailed when it cannot be opened as a folder. An item whose metadata cannot be read is
  // logged ("Failed to load extended filesystem information") and left out, with everything below
  // it; a folder that cannot be opened below the top yields no items.
  static AllDiskItems enumerate(const CurrentUserProvider& users);
  // The same for a given sync folder.
  static AllDiskItems enumerate(const std::filesystem::path& syncDirectory);

  // The scraps, then each project folder followed by its files.
  std::vector<DiskItem> allItems() const;

  friend bool operator==(const AllDiskItems&, const AllDiskItems&) = default;
};

}  // namespace tessary
