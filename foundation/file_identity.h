#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>

namespace tessary {

// What tells one state of a file from another without reading it: a file replaced by rename has
// another inode, one rewritten in place another size or modification time.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modifiedSeconds = 0;
  std::int64_t modifiedNanoseconds = 0;

  bool operator==(const FileIdentity&) const = default;

  static FileIdentity of(const struct stat& status);
};

// The identity of the file at `path` (one stat, following links); none when there is no file there
// or it cannot be looked at.
std::optional<FileIdentity> fileIdentity(const std::filesystem::path& path);

}  // namespace tessary
