#include "platform/crypto/file_sha256_hex.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "foundation/file_descriptor.h"
#include "platform/crypto/sha256.h"

namespace tessary::platform::crypto {

namespace {

// Large enough that the system calls cost little beside the hashing itself, small enough that the
// bytes the kernel copies in are still in the core's cache when the hash reads them.
constexpr std::size_t kBufferSize = 128 << 10;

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
  const FileDescriptor descriptor(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!descriptor.valid()) throwFileError("Could not open the file", file, errno);
  return fileSha256Hex(descriptor.get(), file);
}

}  // namespace tessary::platform::crypto
