#include "foundation/file_descriptor.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace tessary {

void FileDescriptor::reset(int fd) noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

int FileDescriptor::close() noexcept {
  const int fd = release();
  if (fd < 0) return 0;
  return ::close(fd) == 0 ? 0 : errno;
}

void throwFileError(const char* message, const std::filesystem::path& path, int error) {
  throw std::filesystem::filesystem_error(message, path, std::error_code(error, std::generic_category()));
}

}  // namespace tessary
