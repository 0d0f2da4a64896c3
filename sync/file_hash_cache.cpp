#include "sync/file_hash_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <system_error>
#include <vector>

#include "foundation/file_descriptor.h"
#include "foundation/error_description.h"
#include "foundation/log.h"
#include "foundation/parallel_loop.h"
#include "platform/crypto/file_sha256_hex.h"

namespace tessary {

namespace {

// A hash is remembered only when the file's stamps lie at least this far from the time it was
// taken: on a file system whose clock ticks coarsely, an edit within the same tick as the stamps
// would keep them all, size included, and the old hash would stand for the new bytes.
constexpr std::int64_t kSettledNs = 2'000'000'000;

// None for a time too far from 1970 to count in nanoseconds; such a file is never remembered.
std::optional<std::int64_t> nanosecondsSinceEpoch(const struct timespec& time) {
  std::int64_t nanoseconds = 0;
  if (__builtin_mul_overflow(static_cast<std::int64_t>(time.tv_sec), std::int64_t{1'000'000'000}, &nanoseconds) ||
      __builtin_add_overflow(nanoseconds, static_cast<std::int64_t>(time.tv_nsec), &nanoseconds)) {
    return std::nullopt;
  }
  return nanoseconds;
}

// What must be unchanged for a remembered hash to stand: size, modification and status-change time.
struct Stamps {
  std::int64_t size;
  std::int64_t modificationTimeNs;
  std::int64_t statusChangeTimeNs;

  friend bool operator==(const Stamps&, const Stamps&) = default;
};

std::optional<Stamps> stampsOf(const struct stat& info) {
  const auto modified = nanosecondsSinceEpoch(info.st_mtim);
  const auto changed = nanosecondsSinceEpoch(info.st_ctim);
  if (!modified || !changed) return std::nullopt;
  return Stamps{static_cast<std::int64_t>(info.st_size), *modified, *changed};
}

bool settled(const Stamps& stamps, std::int64_t nowNs) {
  const auto farFromNow = [&](std::int64_t time) { return time <= nowNs - kSettledNs || time >= nowNs + kSettledNs; };
  return farFromNow(stamps.modificationTimeNs) && farFromNow(stamps.statusChangeTimeNs);
}

}  // namespace

FileHashCache::FileHashCache(const Clock& clock) : clock_(clock) {}

FileHashCache::FileHashCache(const Clock& clock, store::PersistentContainer& container)
    : clock_(clock), table_(std::in_place, container) {}

FileHashCache::~FileHashCache() { save(false); }

std::string FileHashCache::fileSha256Hex(const std::filesystem::path& file, const std::string& fileNumber) {
  return hash(file, fileNumber, false);
}

void FileHashCache::hashAhead(const std::vector<std::pair<std::filesystem::path, std::string>>& files,
                              std::size_t threads) {
  threads = std::min(threads, files.size());
  if (threads < 2) return;
  loadOnce();
  // One file at a time per thread: a few large files must not all land on one thread.
  ParallelLoop loop(threads - 1, 1);
  loop.run(files.size(), [&](std::size_t, std::size_t index) {
    try {
      (void)hash(files[index].first, files[index].second, true);
    } catch (...) {
      // The call that asks for it later meets the failure again.
    }
  });
}

std::string FileHashCache::hash(const std::filesystem::path& file, const std::string& fileNumber, bool ahead) {
  loadOnce();

  struct stat before {};
  if (::lstat(file.c_str(), &before) != 0) throwFileError("Could not read the file's attributes", file, errno);
  if (!S_ISREG(before.st_mode)) throwFileError("Not a regular file", file, EINVAL);
  const store::FileHashKey key{static_cast<std::int64_t>(before.st_dev), fileNumber};
  const auto listed = stampsOf(before);
  {
    std::lock_guard lock(mutex_);
    const auto known = entries_.find(key);
    if (known != entries_.end() && listed &&
        Stamps{known->second.size, known->second.modificationTimeNs, known->second.statusChangeTimeNs} == *listed) {
      markSeen(known->second);
      return known->second.sha256Hex;
    }
    if (const auto held = heldForDetection_.find(key); !ahead && held != heldForDetection_.end()) {
      std::string heldHash = std::move(held->second.sha256Hex);
      const bool same = listed && Stamps{held->second.size, held->second.modificationTimeNs,
                                         held->second.statusChangeTimeNs} == *listed;
      heldForDetection_.erase(held);
      if (same) return heldHash;
    }
  }

  // Taken before the read: an edit after this moment gets stamps of its own.
  const std::int64_t nowNs =
      std::chrono::duration_cast<std::chrono::nanoseconds>(clock_.now().time_since_epoch()).count();
  // O_NOFOLLOW and O_NONBLOCK: a file swapped for a link or a pipe since the check is refused, not
  // followed or waited on.
  const FileDescriptor descriptor(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (descriptor.get() < 0) throwFileError("Could not open the file", file, errno);
  struct stat opened {};
  if (::fstat(descriptor.get(), &opened) != 0) throwFileError("Could not read the file's attributes", file, errno);
  if (!S_ISREG(opened.st_mode)) throwFileError("Not a regular file", file, EINVAL);
  {
    std::lock_guard lock(mutex_);
    ++filesRead_;
  }
  std::string hash = platform::crypto::fileSha256Hex(descriptor.get(), file);

  // Remembered only when the file did not change while it was read, and its stamps are settled;
  // otherwise it is hashed again the next time it is asked for.
  struct stat after {};
  const auto stamps = stampsOf(opened);
  const bool unchanged = stamps && ::fstat(descriptor.get(), &after) == 0 && stampsOf(after) == stamps;
  if (unchanged && ahead && !settled(*stamps, nowNs)) {
    std::lock_guard lock(mutex_);
    heldForDetection_[{static_cast<std::int64_t>(opened.st_dev), fileNumber}] =
        HeldHash{stamps->size, stamps->modificationTimeNs, stamps->statusChangeTimeNs, hash};
  }
  if (unchanged && settled(*stamps, nowNs)) {
    std::lock_guard lock(mutex_);
    Entry& entry = entries_[{static_cast<std::int64_t>(opened.st_dev), fileNumber}];
    markSeen(entry);
    entry.size = stamps->size;
    entry.modificationTimeNs = stamps->modificationTimeNs;
    entry.statusChangeTimeNs = stamps->statusChangeTimeNs;
    entry.sha256Hex = hash;
    if (table_ && !entry.unsaved) {
      entry.unsaved = true;
      ++unsavedEntries_;
    }
  }
  return hash;
}

void FileHashCache::markSeen(Entry& entry) {
  if (entry.seenInDetection == detection_) return;
  entry.seenInDetection = detection_;
  ++seenInDetection_;
}

void FileHashCache::completeDetection() {
  loadOnce();
  save(true);
}

std::uint64_t FileHashCache::filesRead() const {
  std::lock_guard lock(mutex_);
  return filesRead_;
}

void FileHashCache::loadOnce() {
  if (!table_) return;
  std::call_once(loaded_, [this] {
    std::vector<store::FileHashRecord> records;
    try {
      records = table_->loadAll();
    } catch (const std::exception& error) {
      logTableFailureOnce("Could not read the saved file hashes; files are read again", error);
      return;
    }
    std::lock_guard lock(mutex_);
    for (auto& record : records) {
      // In key order, so each goes in at the end.
      entries_.try_emplace(entries_.end(), std::move(record.key),
                           Entry{record.size, record.modificationTimeNs, record.statusChangeTimeNs,
                                 std::move(record.sha256Hex), 0, false});
    }
  });
}

void FileHashCache::save(bool dropUnseen) noexcept {
  try {
    std::vector<store::FileHashRecord> records;
    std::vector<store::FileHashKey> removed;
    {
      std::lock_guard lock(mutex_);
      // Usually nothing is new and every entry was asked for: then the walk is spared.
      const bool dropSome = dropUnseen && seenInDetection_ < entries_.size();
      const bool walk = dropSome || unsavedEntries_ > 0;
      for (auto entry = entries_.begin(); walk && entry != entries_.end();) {
        if (dropSome && entry->second.seenInDetection != detection_) {
          removed.push_back(entry->first);
          entry = entries_.erase(entry);
          continue;
        }
        if (entry->second.unsaved) {
          records.push_back({entry->first, entry->second.size, entry->second.modificationTimeNs,
                             entry->second.statusChangeTimeNs, entry->second.sha256Hex});
          // Written once: a failed write is not tried again.
          entry->second.unsaved = false;
        }
        ++entry;
      }
      unsavedEntries_ = 0;
      if (dropUnseen) {
        heldForDetection_.clear();
        ++detection_;
        seenInDetection_ = 0;
      }
    }
    if (!table_) return;
    try {
      table_->write(records, removed);
    } catch (const std::exception& error) {
      logTableFailureOnce("Could not save the file hashes; they are read again after a restart", error);
    }
  } catch (...) {
    // Out of memory while gathering the batch: the hashes stay where they are.
  }
}

void FileHashCache::logTableFailureOnce(std::string_view message, const std::exception& error) noexcept {
  {
    std::lock_guard lock(mutex_);
    if (tableFailureLogged_) return;
    tableFailureLogged_ = true;
  }
  try {
    Log::sync().warning(message, LogContext(descriptionForLog(error)));
  } catch (...) {
  }
}

}  // namespace tessary
