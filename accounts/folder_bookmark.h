#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "foundation/folder_identity.h"

namespace tessary {

// What stands in for a file bookmark of the sync folder: its path with the device and inode the
// folder had when the bookmark was made. Kept in the user-info row as bytes.
struct FolderBookmark {
  using Data = std::vector<std::uint8_t>;

  std::filesystem::path path;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;

  // Bookmark data for the folder at `folder` (an absolute path); nothing when no folder is there.
  // Here and when a bookmark is resolved, a symbolic link at the path is no folder.
  static std::optional<Data> makeData(const std::filesystem::path& folder);
  // Nothing when the bytes are no bookmark data.
  static std::optional<FolderBookmark> fromData(const Data& data);
  Data data() const;
};

// Where a bookmark leads: the folder at its path, whether the bookmark is stale, that is, that
// folder is not the one it was made for (another device or inode), so it should be made anew, and
// the identity that folder had when the bookmark was resolved.
struct ResolvedBookmark {
  std::filesystem::path folder;
  bool isStale = false;
  FolderIdentity identity;
};

// Nothing when the bytes are no bookmark data or no folder is at the bookmark's path.
std::optional<ResolvedBookmark> resolveBookmarkData(const FolderBookmark::Data& data);

}  // namespace tessary
