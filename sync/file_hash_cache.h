#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace tessary {

// Content hashes of local files for the local-change test, remembered for the life of the process:
// a file is read again only when its device, file number, size, modification time or status-change
// time changed since it was last hashed here. The modification time can be set back by anyone (a
// copy tool, `touch -d`); the status-change time moves with every write and every time change, so
// an edit that keeps the size and restores the old modification time is still read. Hashing a large
// sync folder again on every pass would cost far more than the pass itself. One cache serves every
// pass; it is safe to use from several threads.
class FileHashCache {
 public:
  // The SHA-256 digest of the file's bytes as 64 lowercase hexadecimal characters (the value the
  // server reports as the original hash). Throws std::filesystem::filesystem_error when the file
  // cannot be read, and for anything that is not a regular file.
  std::string fileSha256Hex(const std::filesystem::path& file);

  // How many times a file was read to be hashed, for measuring.
  std::uint64_t filesRead() const;

 private:
  struct Identity {
    std::uint64_t size = 0;
    std::int64_t modificationSeconds = 0;
    std::int64_t modificationNanoseconds = 0;
    std::int64_t statusChangeSeconds = 0;
    std::int64_t statusChangeNanoseconds = 0;

    friend bool operator==(const Identity&, const Identity&) = default;
  };
  struct Entry {
    Identity identity;
    std::string hash;
  };

  // The device and the file number (see systemFileId): a file has one entry however often it is
  // renamed or moved (each of which moves its status-change time, so it is read once more), and a
  // new file that took over a deleted file's inode has an entry of its own.
  using Key = std::pair<dev_t, std::int64_t>;

  mutable std::mutex mutex_;
  std::map<Key, Entry> entries_;
  std::uint64_t filesRead_ = 0;
};

}  // namespace tessary
