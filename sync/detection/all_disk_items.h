#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "foundation/folder_identity.h"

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
  // The folders below the sync folder that could not be read (paths relative to the sync folder,
  // in walk order). Nothing in or below one is listed; a project folder among them is listed itself.
  std::vector<std::string> unreadableFolders;

  // Lists the current user's sync folder: the folder at its path itself (a symbolic link there is
  // not followed). Throws SyncDirectoryEnumerationError: syncDirectoryNotSet without a signed-in
  // user, syncDirectoryDoesNotExist when nothing is at the folder's path, syncDirectoryReplaced when
  // what is there is a symbolic link, or a folder other than the one whose identity was recorded
  // when it was chosen or restored (synced, the other folder would get the user's files and the
  // user's own would read as deleted), enumeratorFailed when it cannot be opened or read as a
  // folder, or an item directly in it cannot be read (logged as "Failed to list sync folder"). A
  // folder below it that cannot be opened or read, or holds an item that cannot be read, is left
  // out with everything below it and named in unreadableFolders (logged as "Leaving out a folder
  // that cannot be read"): read as empty, its items would look deleted. An item deleted while the
  // walk reads its folder is logged ("Failed to load extended filesystem information") and left out.
  static AllDiskItems enumerate(const CurrentUserProvider& users);
  // The same for that user.
  static AllDiskItems enumerate(const SyncUser& user);
  // The same for a given sync folder, whatever folder it is (a link at its path is no folder).
  static AllDiskItems enumerate(const std::filesystem::path& syncDirectory);

  // Called with a folder's path just before the walk opens it, for tests that change the tree
  // between the walk's look at an item and its opening.
  using BeforeOpeningFolder = std::function<void(const std::filesystem::path&)>;
  static AllDiskItems enumerate(const std::filesystem::path& syncDirectory, const BeforeOpeningFolder& beforeOpening);

  // The scraps, then each project folder followed by its files.
  std::vector<DiskItem> allItems() const;

  friend bool operator==(const AllDiskItems&, const AllDiskItems&) = default;

 private:
  // Lists the folder at `syncDirectory`; with `chosen`, only when it has that identity.
  static AllDiskItems list(const std::filesystem::path& syncDirectory, const std::optional<FolderIdentity>& chosen,
                           const BeforeOpeningFolder& beforeOpening);
};

}  // namespace tessary
