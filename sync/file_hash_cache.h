#pragma once

#include <absl/container/flat_hash_map.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/clock.h"
#include "store/file_hash_table.h"
#include "store/persistent_container.h"
#include "sync/disk_item.h"

namespace tessary {

// Content hashes of local files for the local-change test: a file is read again only when its
// device, file number, size, modification time or status-change time changed since it was last
// hashed. The modification time can be set back by anyone (a copy tool, `touch -d`); the
// status-change time moves with every write and every time change, so an edit that keeps the size
// and restores the old modification time is still read. Hashing a large sync folder again on every
// pass, or on every start, would cost far more than the pass itself.
//
// One entry per file that reaches the local-change test, kept for the whole process: each holds
// its file number as a number and its hash as the digest's 32 bytes, in one open-addressing table.
// A file number that is not a number (only a damaged record or a caller's mistake gives one) gets
// its hash taken every time, never remembered.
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

  // The same for a file as the listing saw it. When the listing read its device and status-change
  // time, and the file's stamps as listed are those of a remembered hash (or of one hashAhead took
  // for this detection), the file is not looked at again: the listing looked at it moments before,
  // in the same detection, and an edit since then is the next detection's.
  std::string fileSha256Hex(const DiskItem& file);

  // Hashes, on up to `threads` threads, the listed files whose stamps as listed are not those of a
  // remembered hash, ahead of the fileSha256Hex calls that will ask for them one by one. A hash that
  // is not remembered (taken too close to the file's stamps) is held for the one call of the
  // current detection that asks for it with the same stamps, so that no file is read twice.
  // Failures are left for that call to meet. Each path is made on the thread that reads its file.
  // `remembered` is told, before any file is read, the hash of each file (by its index) whose
  // stamps as listed are a remembered hash's, as fileSha256Hex would give it; under the cache's
  // lock, so it must not call the cache, and from several threads at once, once per index.
  using RememberedHash = std::function<void(std::size_t index, std::string_view hex)>;
  void hashAhead(const std::vector<const DiskItem*>& files, std::size_t threads,
                 const RememberedHash& remembered = nullptr);

  // Loads the hashes saved in the store file, unless they were loaded already (any first use does).
  // Detection calls it on a thread of its own while it reads the folder and the store.
  void loadSaved();

  // Called when a detection has run the local-change test of every item: drops the hashes it did
  // not ask for and writes the new ones to the store file, all in one transaction. A failed write
  // only loses those hashes from the file (the first failure is logged); they stay in memory.
  void completeDetection();

  // How many times a file was read to be hashed, for measuring.
  std::uint64_t filesRead() const;

 private:
  using Digest = std::array<std::uint8_t, 32>;

  // What must be unchanged for a remembered hash to stand: size, modification and status-change
  // time, in nanoseconds since 1970.
  struct Stamps {
    std::int64_t size = 0;
    std::int64_t modificationTimeNs = 0;
    std::int64_t statusChangeTimeNs = 0;

    friend bool operator==(const Stamps&, const Stamps&) = default;
  };

  // The file a hash belongs to: its device and its file number.
  struct Key {
    std::int64_t device = 0;
    std::int64_t fileNumber = 0;

    friend bool operator==(const Key&, const Key&) = default;
    template <typename H>
    friend H AbslHashValue(H state, const Key& key) {
      return H::combine(std::move(state), key.device, key.fileNumber);
    }
  };

  struct Entry {
    Stamps stamps;
    Digest digest{};
    // The detection that last asked for it (0: none of this process's). Hashing ahead marks it
    // from several threads at once, through std::atomic_ref.
    alignas(std::atomic_ref<std::uint32_t>::required_alignment) std::uint32_t seenInDetection = 0;
    // Not yet in the store file.
    bool unsaved = false;
  };

  // A hash taken ahead that is not remembered, for the current detection's one call that asks.
  struct HeldHash {
    Stamps stamps;
    Digest digest{};
  };

  // The digest of the file's bytes; throws as fileSha256Hex does.
  Digest hash(const std::filesystem::path& file, std::string_view fileNumber, bool ahead);
  // The digest that the file's stamps as listed stand for: a remembered one (marked as asked for),
  // or, with `takeHeld`, one held for this detection (then taken). None when the listing read no
  // status, or no digest has those stamps. Called with the lock held.
  std::optional<Digest> digestAsListed(const DiskItem& file, bool takeHeld);
  // A listed file's key and stamps as the listing saw them.
  struct ListedFile {
    Key key;
    Stamps stamps;
  };
  // None when the listing read no status, or the file number is not one the cache can know.
  static std::optional<ListedFile> asListed(const DiskItem& file);
  // The remembered entry of the file whose stamps are those, or none. Only reads the table, so
  // several threads may call it at once while one of them holds the lock.
  Entry* rememberedEntry(const ListedFile& file);
  // Marks the entry as asked for by the current detection; whether it was not yet. Hashing ahead
  // marks entries from several threads at once (two listed items can be one file, through hard
  // links): the first to mark one is told so.
  bool markFirstSeen(Entry& entry);
  // The same, counting the entry among those the detection asked for. Called with the lock held.
  void markSeen(Entry& entry);
  void loadOnce();
  void save(bool dropUnseen) noexcept;
  void logTableFailureOnce(std::string_view message, const std::exception& error) noexcept;

  const Clock& clock_;
  std::optional<store::FileHashTable> table_;
  std::once_flag loaded_;

  mutable std::mutex mutex_;
  absl::flat_hash_map<Key, Entry> entries_;
  // Emptied when a detection completes.
  absl::flat_hash_map<Key, HeldHash> heldForDetection_;
  // Saved records that hold no hash this cache can have written (a damaged row): removed from the
  // store file with the next save, as hashes no detection asked for are.
  std::vector<store::FileHashKey> unusableSaved_;
  // Numbers the detections; entries asked for in the current one carry its number.
  std::uint32_t detection_ = 1;
  // How many entries the current detection asked for, and how many are not in the store file yet.
  std::size_t seenInDetection_ = 0;
  std::size_t unsavedEntries_ = 0;
  std::uint64_t filesRead_ = 0;
  bool tableFailureLogged_ = false;
};

}  // namespace tessary
