#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/clock.h"
#include "store/file_hash_table.h"
#include "store/persistent_container.h"

namespace tessary {

// Content hashes of local files for the local-change test: a file is read again only when its
// device, file number, size, modification time or status-change time changed since it was last
// hashed. The modification time can be set back by anyone (a copy tool, `touch -d`); the
// status-change time moves with every write and every time change, so an edit that keeps the size
// and restores the old modification time is still read. Hashing a large sync folder again on every
// pass, or on every start, would cost far more than the pass itself.
//
// Backed by the store file, the hashes outlive the process: they are loaded in one query at first
// use, and what a detection added goes to the file in one transaction when the detection completes
// (or when the cache is released). A detection that completes also forgets every hash it did not
// ask for, so hashes of files that are gone do not pile up. One cache serves every pass of the
// process; it is safe to use from several threads.
class FileHashCache {
 public:
  // Kept in memory only.
  explicit FileHashCache(const Clock& clock);
  // Kept in the store file of `container` as well. Both must outlive the cache.
  FileHashCache(const Clock& clock, store::PersistentContainer& container);
  // Writes what the last detection did not.
  ~FileHashCache();

  FileHashCache(const FileHashCache&) = delete;
  FileHashCache& operator=(const FileHashCache&) = delete;

  // The SHA-256 digest of the bytes of the file at `file`, whose file number the listing gave as
  // `fileNumber`, as 64 lowercase hexadecimal characters (the value the server reports as the
  // original hash). Throws std::filesystem::filesystem_error when the file cannot be read, and for
  // anything that is not a regular file.
  std::string fileSha256Hex(const std::filesystem::path& file, const std::string& fileNumber);

  // Hashes the files (each a path and its file number) on up to `threads` threads, ahead of the
  // fileSha256Hex calls that will ask for them one by one. A hash that is not remembered (taken too
  // close to the file's stamps) is held for the one call of the current detection that asks for it
  // with the same stamps, so that no file is read twice. Failures are left for that call to meet.
  void hashAhead(const std::vector<std::pair<std::filesystem::path, std::string>>& files, std::size_t threads);

  // Called when a detection has run the local-change test of every item: drops the hashes it did
  // not ask for and writes the new ones to the store file, all in one transaction. A failed write
  // only loses those hashes from the file (the first failure is logged); they stay in memory.
  void completeDetection();

  // How many times a file was read to be hashed, for measuring.
  std::uint64_t filesRead() const;

 private:
  struct Entry {
    std::int64_t size = 0;
    std::int64_t modificationTimeNs = 0;
    std::int64_t statusChangeTimeNs = 0;
    std::string sha256Hex;
    // The detection that last asked for it (0: none of this process's).
    std::uint64_t seenInDetection = 0;
    // Not yet in the store file.
    bool unsaved = false;
  };

  // A hash taken ahead that is not remembered, for the current detection's one call that asks.
  struct HeldHash {
    std::int64_t size = 0;
    std::int64_t modificationTimeNs = 0;
    std::int64_t statusChangeTimeNs = 0;
    std::string sha256Hex;
  };

  std::string hash(const std::filesystem::path& file, const std::string& fileNumber, bool ahead);
  // Records that the current detection asked for the entry. Called with the lock held.
  void markSeen(Entry& entry);
  void loadOnce();
  void save(bool dropUnseen) noexcept;
  void logTableFailureOnce(std::string_view message, const std::exception& error) noexcept;

  const Clock& clock_;
  std::optional<store::FileHashTable> table_;
  std::once_flag loaded_;

  mutable std::mutex mutex_;
  // Ordered, not hashed: the listing asks for files in about the order their numbers were handed
  // out, so each lookup walks much the same nodes as the one before, which stay in the CPU's cache.
  std::map<store::FileHashKey, Entry> entries_;
  // Emptied when a detection completes.
  std::map<store::FileHashKey, HeldHash> heldForDetection_;
  // Numbers the detections; entries asked for in the current one carry its number.
  std::uint64_t detection_ = 1;
  // How many entries the current detection asked for, and how many are not in the store file yet.
  std::size_t seenInDetection_ = 0;
  std::size_t unsavedEntries_ = 0;
  std::uint64_t filesRead_ = 0;
  bool tableFailureLogged_ = false;
};

}  // namespace tessary
