#include "sync/file_hash_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "foundation/system_file_id.h"
#include "platform/crypto/file_sha256_hex.h"

namespace tessary {

namespace {

[[noreturn]] void throwFileError(const char* what, const std::filesystem::path& file, int error) {
  throw std::filesystem::filesystem_error(what, file, std::error_code(error, std::generic_category()));
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::string FileHashCache::fileSha256Hex(const std::filesystem::path& file) {
  constexpr unsigned kMask = STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_CTIME | kSystemFileIdStatxMask;
  const auto identityOf = [](const struct statx& status) {
    return Identity{status.stx_size, status.stx_mtime.tv_sec, status.stx_mtime.tv_nsec, status.stx_ctime.tv_sec,
                    status.stx_ctime.tv_nsec};
  };
  // By device and file number: a file that took over the inode of a deleted one is another file.
  const auto keyOf = [&file](SystemFileIdReader& fileIds, int directory, const char* name,
                             const struct statx& status) {
    const auto number = fileIds.read(directory, name, status);
    if (!number) throwFileError("Could not read the file's number", file, ENOENT);
    return Key{makedev(status.stx_dev_major, status.stx_dev_minor), *number};
  };
  SystemFileIdReader fileIds;

  struct statx before {};
  if (::statx(AT_FDCWD, file.c_str(), AT_SYMLINK_NOFOLLOW, kMask, &before) != 0) {
    throwFileError("Could not read the file's attributes", file, errno);
  }
  if (!S_ISREG(before.stx_mode)) throwFileError("Not a regular file", file, EINVAL);
  const Key key = keyOf(fileIds, AT_FDCWD, file.c_str(), before);
  {
    std::lock_guard lock(mutex_);
    const auto known = entries_.find(key);
    if (known != entries_.end() && known->second.identity == identityOf(before)) return known->second.hash;
  }

  // O_NOFOLLOW and O_NONBLOCK: a file swapped for a link or a pipe since the check is refused, not
  // followed or waited on.
  const Descriptor descriptor(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (descriptor.get() < 0) throwFileError("Could not open the file", file, errno);
  struct statx opened {};
  if (::statx(descriptor.get(), "", AT_EMPTY_PATH, kMask, &opened) != 0) {
    throwFileError("Could not read the file's attributes", file, errno);
  }
  if (!S_ISREG(opened.stx_mode)) throwFileError("Not a regular file", file, EINVAL);
  const Key openedKey = keyOf(fileIds, descriptor.get(), "", opened);
  {
    std::lock_guard lock(mutex_);
    ++filesRead_;
  }
  std::string hash = platform::crypto::fileSha256Hex(descriptor.get(), file);

  // Remembered only when the file did not change while it was read; otherwise the next pass hashes
  // it again.
  struct statx after {};
  if (::statx(descriptor.get(), "", AT_EMPTY_PATH, kMask, &after) == 0 && identityOf(after) == identityOf(opened)) {
    std::lock_guard lock(mutex_);
    entries_[openedKey] = Entry{identityOf(opened), hash};
  }
  return hash;
}

std::uint64_t FileHashCache::filesRead() const {
  std::lock_guard lock(mutex_);
  return filesRead_;
}

}  // namespace tessary
