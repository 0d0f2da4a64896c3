#include "sync/file_hash_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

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
  const auto identityOf = [](const struct stat& info) {
    return Identity{static_cast<std::uint64_t>(info.st_size), info.st_mtim.tv_sec, info.st_mtim.tv_nsec,
                    info.st_ctim.tv_sec, info.st_ctim.tv_nsec};
  };

  struct stat before {};
  if (::lstat(file.c_str(), &before) != 0) throwFileError("Could not read the file's attributes", file, errno);
  if (!S_ISREG(before.st_mode)) throwFileError("Not a regular file", file, EINVAL);
  const std::pair key{before.st_dev, before.st_ino};
  {
    std::lock_guard lock(mutex_);
    const auto known = entries_.find(key);
    if (known != entries_.end() && known->second.identity == identityOf(before)) return known->second.hash;
  }

  // O_NOFOLLOW and O_NONBLOCK: a file swapped for a link or a pipe since the check is refused, not
  // followed or waited on.
  const Descriptor descriptor(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (descriptor.get() < 0) throwFileError("Could not open the file", file, errno);
  struct stat opened {};
  if (::fstat(descriptor.get(), &opened) != 0) throwFileError("Could not read the file's attributes", file, errno);
  if (!S_ISREG(opened.st_mode)) throwFileError("Not a regular file", file, EINVAL);
  {
    std::lock_guard lock(mutex_);
    ++filesRead_;
  }
  std::string hash = platform::crypto::fileSha256Hex(descriptor.get(), file);

  // Remembered only when the file did not change while it was read; otherwise the next pass hashes
  // it again.
  struct stat after {};
  if (::fstat(descriptor.get(), &after) == 0 && identityOf(after) == identityOf(opened)) {
    std::lock_guard lock(mutex_);
    entries_[{opened.st_dev, opened.st_ino}] = Entry{identityOf(opened), hash};
  }
  return hash;
}

std::uint64_t FileHashCache::filesRead() const {
  std::lock_guard lock(mutex_);
  return filesRead_;
}

}  // namespace tessary
