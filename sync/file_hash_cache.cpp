#include "sync/file_hash_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <tuple>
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

// The look-ups of hashing ahead are handed to the threads in blocks of this many files: a look-up
// is short, and the threads should not contend for each one.
constexpr std::size_t kLookupsPerStep = 64;

// None for a time too far from 1970 to count in nanoseconds; such a file is never remembered.
std::optional<std::int64_t> nanosecondsSinceEpoch(const struct timespec& time) {
  std::int64_t nanoseconds = 0;
  if (__builtin_mul_overflow(static_cast<std::int64_t>(time.tv_sec), std::int64_t{1'000'000'000}, &nanoseconds) ||
      __builtin_add_overflow(nanoseconds, static_cast<std::int64_t>(time.tv_nsec), &nanoseconds)) {
    return std::nullopt;
  }
  return nanoseconds;
}

// The number a file number's text spells, where the text is the number's only spelling (as the
// listing writes it); none for any other text.
std::optional<std::int64_t> fileNumberValue(std::string_view text) {
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto parsed = std::from_chars(text.data(), end, value);
  if (parsed.ec != std::errc() || parsed.ptr != end) return std::nullopt;
  const std::string_view digits = text.starts_with('-') ? text.substr(1) : text;
  if (digits.starts_with('0') && (digits.size() > 1 || text.starts_with('-'))) return std::nullopt;
  return value;
}

template <typename Stamps>
std::optional<Stamps> stampsOf(const struct stat& info) {
  const auto modified = nanosecondsSinceEpoch(info.st_mtim);
  const auto changed = nanosecondsSinceEpoch(info.st_ctim);
  if (!modified || !changed) return std::nullopt;
  return Stamps{static_cast<std::int64_t>(info.st_size), *modified, *changed};
}

template <typename Stamps>
bool settled(const Stamps& stamps, std::int64_t nowNs) {
  const auto farFromNow = [&](std::int64_t time) { return time <= nowNs - kSettledNs || time >= nowNs + kSettledNs; };
  return farFromNow(stamps.modificationTimeNs) && farFromNow(stamps.statusChangeTimeNs);
}

constexpr std::string_view kHexDigits = "0123456789abcdef";

// The digest that 64 lowercase hexadecimal digits spell; none for any other text.
template <typename Digest>
std::optional<Digest> digestOfHex(std::string_view hex) {
  if (hex.size() != 2 * std::tuple_size_v<Digest>) return std::nullopt;
  const auto value = [](char digit) -> int {
    if (digit >= '0' && digit <= '9') return digit - '0';
    if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
    return -1;
  };
  Digest digest{};
  for (std::size_t at = 0; at < digest.size(); ++at) {
    const int high = value(hex[2 * at]);
    const int low = value(hex[2 * at + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    digest[at] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return digest;
}

template <typename Digest>
void writeHex(const Digest& digest, char* hex) {
  for (std::size_t at = 0; at < digest.size(); ++at) {
    hex[2 * at] = kHexDigits[digest[at] >> 4];
    hex[2 * at + 1] = kHexDigits[digest[at] & 0xF];
  }
}

template <typename Digest>
std::string hexOfDigest(const Digest& digest) {
  std::string hex(2 * digest.size(), '\0');
  writeHex(digest, hex.data());
  return hex;
}

}  // namespace

FileHashCache::FileHashCache(const Clock& clock) : clock_(clock) {}

FileHashCache::FileHashCache(const Clock& clock, store::PersistentContainer& container)
    : clock_(clock), table_(std::in_place, container) {}

FileHashCache::~FileHashCache() { save(false); }

std::string FileHashCache::fileSha256Hex(const std::filesystem::path& file, const std::string& fileNumber) {
  return hexOfDigest(hash(file, fileNumber, false));
}

std::string FileHashCache::fileSha256Hex(const DiskItem& file) {
  loadOnce();
  {
    std::lock_guard lock(mutex_);
    if (const auto digest = digestAsListed(file, true)) return hexOfDigest(*digest);
  }
  return fileSha256Hex(file.url(), file.systemFileId);
}

void FileHashCache::hashAhead(const std::vector<const DiskItem*>& files, std::size_t threads,
                              const RememberedHash& remembered) {
  loadOnce();
  threads = std::max<std::size_t>(threads, 1);
  // Helpers are started only for work enough to share: more than one block of look-ups, or more
  // than one file to read.
  std::unique_ptr<ParallelLoop> loop;
  const auto workers = [&](std::size_t steps) -> ParallelLoop* {
    if (threads < 2 || steps < 2) return nullptr;
    if (!loop) loop = std::make_unique<ParallelLoop>(threads - 1, 1);
    return loop.get();
  };

  // Comparing stamps takes no system call: the look-ups only read the table, so they are shared
  // among the threads while this one holds the lock, and find the files to read.
  std::vector<char> toReadFlags(files.size(), 0);
  {
    std::lock_guard lock(mutex_);
    const std::size_t blocks = (files.size() + kLookupsPerStep - 1) / kLookupsPerStep;
    ParallelLoop* shared = workers(blocks);
    std::vector<std::size_t> seenBy(shared ? shared->workers() : 1, 0);
    const auto lookUpBlock = [&](std::size_t worker, std::size_t block) {
      std::array<char, 2 * std::tuple_size_v<Digest>> hex;
      const std::size_t end = std::min(files.size(), (block + 1) * kLookupsPerStep);
      for (std::size_t index = block * kLookupsPerStep; index < end; ++index) {
        const auto listed = asListed(*files[index]);
        Entry* known = listed ? rememberedEntry(*listed) : nullptr;
        if (!known) {
          toReadFlags[index] = 1;
          continue;
        }
        if (markFirstSeen(*known)) ++seenBy[worker];
        if (remembered) {
          writeHex(known->digest, hex.data());
          remembered(index, std::string_view(hex.data(), hex.size()));
        }
      }
    };
    if (shared) {
      shared->run(blocks, lookUpBlock);
    } else {
      for (std::size_t block = 0; block < blocks; ++block) lookUpBlock(0, block);
    }
    for (const std::size_t seen : seenBy) seenInDetection_ += seen;
  }

  std::vector<const DiskItem*> toRead;
  for (std::size_t index = 0; index < files.size(); ++index) {
    if (toReadFlags[index]) toRead.push_back(files[index]);
  }
  // With one thread the calls that ask read the files just as well.
  ParallelLoop* readers = workers(toRead.size());
  if (!readers) return;
  readers->run(toRead.size(), [&](std::size_t, std::size_t index) {
    try {
      (void)hash(toRead[index]->url(), toRead[index]->systemFileId, true);
    } catch (...) {
      // The call that asks for it later meets the failure again.
    }
  });
}

std::optional<FileHashCache::Digest> FileHashCache::digestAsListed(const DiskItem& file, bool takeHeld) {
  const auto listed = asListed(file);
  if (!listed) return std::nullopt;
  if (Entry* known = rememberedEntry(*listed)) {
    markSeen(*known);
    return known->digest;
  }
  if (!takeHeld) return std::nullopt;
  const auto held = heldForDetection_.find(listed->key);
  if (held == heldForDetection_.end() || held->second.stamps != listed->stamps) return std::nullopt;
  const Digest digest = held->second.digest;
  heldForDetection_.erase(held);
  return digest;
}

std::optional<FileHashCache::ListedFile> FileHashCache::asListed(const DiskItem& file) {
  const auto status = file.listedStatus();
  if (!status) return std::nullopt;
  const auto number = fileNumberValue(file.systemFileId);
  if (!number) return std::nullopt;
  const Stamps stamps{static_cast<std::int64_t>(file.size),
                      std::chrono::duration_cast<std::chrono::nanoseconds>(
                          file.lastModificationDate.time_since_epoch()).count(),
                      status->statusChangeTimeNs};
  return ListedFile{Key{static_cast<std::int64_t>(status->device), *number}, stamps};
}

FileHashCache::Entry* FileHashCache::rememberedEntry(const ListedFile& file) {
  const auto known = entries_.find(file.key);
  return known != entries_.end() && known->second.stamps == file.stamps ? &known->second : nullptr;
}

FileHashCache::Digest FileHashCache::hash(const std::filesystem::path& file, std::string_view fileNumber, bool ahead) {
  loadOnce();
  struct stat before {};
  if (::lstat(file.c_str(), &before) != 0) throwFileError("Could not read the file's attributes", file, errno);
  if (!S_ISREG(before.st_mode)) throwFileError("Not a regular file", file, EINVAL);
  const auto number = fileNumberValue(fileNumber);
  const Key key{static_cast<std::int64_t>(before.st_dev), number.value_or(0)};
  const auto listed = stampsOf<Stamps>(before);
  if (number) {
    std::lock_guard lock(mutex_);
    const auto known = entries_.find(key);
    if (known != entries_.end() && listed && known->second.stamps == *listed) {
      markSeen(known->second);
      return known->second.digest;
    }
    if (const auto held = heldForDetection_.find(key); !ahead && held != heldForDetection_.end()) {
      const HeldHash heldHash = held->second;
      heldForDetection_.erase(held);
      if (listed && heldHash.stamps == *listed) return heldHash.digest;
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
  const std::string hex = platform::crypto::fileSha256Hex(descriptor.get(), file);
  const auto digest = digestOfHex<Digest>(hex);
  if (!digest) throw std::logic_error("The file hash is not a SHA-256 digest in hexadecimal: " + hex);

  // Remembered only when the file did not change while it was read, and its stamps are settled;
  // otherwise it is hashed again the next time it is asked for.
  struct stat after {};
  const auto stamps = stampsOf<Stamps>(opened);
  const bool unchanged =
      number && stamps && ::fstat(descriptor.get(), &after) == 0 && stampsOf<Stamps>(after) == stamps;
  const Key openedKey{static_cast<std::int64_t>(opened.st_dev), key.fileNumber};
  if (unchanged && ahead && !settled(*stamps, nowNs)) {
    std::lock_guard lock(mutex_);
    heldForDetection_.insert_or_assign(openedKey, HeldHash{*stamps, *digest});
  }
  if (unchanged && settled(*stamps, nowNs)) {
    std::lock_guard lock(mutex_);
    Entry& entry = entries_[openedKey];
    markSeen(entry);
    entry.stamps = *stamps;
    entry.digest = *digest;
    if (table_ && !entry.unsaved) {
      entry.unsaved = true;
      ++unsavedEntries_;
    }
  }
  return *digest;
}

bool FileHashCache::markFirstSeen(Entry& entry) {
  return std::atomic_ref(entry.seenInDetection).exchange(detection_, std::memory_order_relaxed) != detection_;
}

void FileHashCache::markSeen(Entry& entry) {
  if (markFirstSeen(entry)) ++seenInDetection_;
}

void FileHashCache::loadSaved() { loadOnce(); }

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
    // Read straight into the table's entries, with no list of the records in between.
    decltype(entries_) loaded;
    std::vector<store::FileHashKey> unusable;
    try {
      table_->forEachRecord([&](const store::FileHashRecordView& record) {
        const auto number = fileNumberValue(record.fileNumber);
        if (const auto digest = digestOfHex<Digest>(record.sha256Hex); digest && number) {
          loaded.insert_or_assign(Key{record.device, *number},
                                  Entry{{record.size, record.modificationTimeNs, record.statusChangeTimeNs}, *digest});
        } else {
          unusable.push_back({record.device, std::string(record.fileNumber)});
        }
      }, [&](std::size_t records) { loaded.reserve(records); });
    } catch (const std::exception& error) {
      logTableFailureOnce("Could not read the saved file hashes; files are read again", error);
      return;
    }
    std::lock_guard lock(mutex_);
    entries_ = std::move(loaded);
    unusableSaved_ = std::move(unusable);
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
      const auto savedKey = [](const Key& key) { return store::FileHashKey{key.device, std::to_string(key.fileNumber)}; };
      for (auto entry = entries_.begin(); walk && entry != entries_.end();) {
        if (dropSome && entry->second.seenInDetection != detection_) {
          removed.push_back(savedKey(entry->first));
          entries_.erase(entry++);
          continue;
        }
        if (entry->second.unsaved) {
          const Stamps& stamps = entry->second.stamps;
          records.push_back({savedKey(entry->first), stamps.size, stamps.modificationTimeNs,
                             stamps.statusChangeTimeNs, hexOfDigest(entry->second.digest)});
          // Written once: a failed write is not tried again.
          entry->second.unsaved = false;
        }
        ++entry;
      }
      unsavedEntries_ = 0;
      if (dropUnseen) {
        removed.insert(removed.end(), unusableSaved_.begin(), unusableSaved_.end());
        unusableSaved_.clear();
      }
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
