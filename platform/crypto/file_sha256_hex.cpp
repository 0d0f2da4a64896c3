#include "platform/crypto/file_sha256_hex.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>

#include "platform/crypto/sha256.h"

namespace tessary::platform::crypto {

namespace {

// Large enough that the system calls cost little beside the hashing itself.
constexpr std::size_t kBufferSize = 1 << 20;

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

std::string fileSha256Hex(int descriptor, const std::filesystem::path& file) {
  ::posix_fadvise(descriptor, 0, 0, POSIX_FADV_SEQUENTIAL);
  const auto buffer = std::make_unique_for_overwrite<unsigned char[]>(kBufferSize);
  Sha256 hash;
  for (;;) {
    const ssize_t count = ::read(descriptor, buffer.get(), kBufferSize);
    if (count == 0) break;
    if (count < 0) {
      if (errno == EINTR) continue;
      throwFileError("Could not read the file", file, errno);
    }
    hash.update(buffer.get(), static_cast<std::size_t>(count));
  }
  return hash.finishHex();
}

std::string fileSha256Hex(const std::filesystem::path& file) {
  const Descriptor descriptor(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (descriptor.get() < 0) throwFileError("Could not open the file", file, errno);
  return fileSha256Hex(descriptor.get(), file);
}

}  // namespace tessary::platform::crypto
