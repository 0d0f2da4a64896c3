#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "foundation/file_descriptor.h"

namespace tessary {

// Which folder a path led to when it was looked at: its device and its file number. A folder put at
// that path later (a symbolic link to another folder, another folder moved or made there, also one
// that got the old folder's inode) has another identity; the folder itself keeps its identity when
// it is renamed and put back.
struct FolderIdentity {
  std::uint64_t device = 0;
  std::int64_t fileNumber = 0;

  friend bool operator==(const FolderIdentity&, const FolderIdentity&) = default;
};

// The folder at `path`, opened only to be looked at or to open items in it (O_PATH), without
// following a symbolic link in the path's last component; nothing valid when no folder is there (a
// link is none). Needs no right to read the folder.
FileDescriptor openFolderItself(const std::filesystem::path& path);

// The identity of a folder opened with openFolderItself; none when it cannot be read. Always read
// through such a descriptor, so that two looks at one folder read its file number alike.
std::optional<FolderIdentity> folderIdentity(const FileDescriptor& folder);

// The identity of the folder at `path`, as openFolderItself finds it; none when no folder is there.
std::optional<FolderIdentity> folderIdentity(const std::filesystem::path& path);

}  // namespace tessary
