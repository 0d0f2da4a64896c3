#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "foundation/path_error.h"

namespace tessary {

// The file number of an item: one 64-bit number that names the file or folder on its file system
// for as long as it exists and is not handed to a later item, also not when the file system gives
// the later item the same inode (ext4 does so at once). It stays the same across renames and moves
// on one volume, which is how an item is recognised after it moved. The number combines the inode
// with the inode's generation (FS_IOC_GETVERSION) or, where the file system keeps no generation, its
// birth time; where it has neither, it is the bare inode (logged once per process).
// Reads the item itself, not what a symbolic link points to. Throws
// PathError::couldNotReadSystemFileId when the item cannot be read.
std::int64_t systemFileId(const std::filesystem::path& path);

// The number made of an item's parts, as systemFileId makes it. `birthNanoseconds` counts from the
// epoch.
std::int64_t combineSystemFileId(std::uint64_t inode, std::optional<std::uint32_t> generation,
                                 std::optional<std::int64_t> birthNanoseconds);

// What statx must be asked for (besides what the caller needs) before SystemFileIdReader::read.
inline constexpr unsigned kSystemFileIdStatxMask = STATX_TYPE | STATX_INO | STATX_BTIME;

// Reads file numbers of many items, as a walk of a folder does. It remembers which file systems
// do not answer FS_IOC_GETVERSION, so that on those it does not open every file in vain. Use one
// reader on one thread.
class SystemFileIdReader {
 public:
  // The number of the item `name` in the open folder `directory` (AT_FDCWD for a path; "" for the
  // open item `directory` itself), whose statx `status` (with kSystemFileIdStatxMask) was just read
  // without following a symbolic link. nullopt when the item is gone since.
  std::optional<std::int64_t> read(int directory, const char* name, const struct statx& status);

 private:
  std::optional<std::uint32_t> generation(int directory, const char* name, const struct statx& status, bool& gone);

  std::vector<std::pair<std::uint32_t, std::uint32_t>> devicesWithoutGenerationIoctl_;
};

}  // namespace tessary
