#include "platform/http/file_body.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "foundation/file_descriptor.h"

namespace tessary::platform::http {
namespace {

struct stat statusOf(int fd, const std::filesystem::path& path) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) throwFileError("Could not read the file", path, errno);
  return status;
}

}  // namespace

FileBody::FileBody(std::filesystem::path path)
    : path_(std::move(path)),
      fd_(::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW)) {
  if (!fd_.valid()) throwFileError("Could not read the file", path_, errno);
  // Tested on what was opened, not on the name, which may name something else by now; a link
  // is never followed (ELOOP), as the listing never follows one.
  const struct stat status = statusOf(fd_.get(), path_);
  if (S_ISDIR(status.st_mode)) throwFileError("Only a regular file can be sent", path_, EISDIR);
  if (!S_ISREG(status.st_mode)) throwFileError("Only a regular file can be sent", path_, ENOTSUP);
  // Non-blocking served only the open; reads of a regular file should wait for the disk.
  const int flags = ::fcntl(fd_.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd_.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
    throwFileError("Could not read the file", path_, errno);
  size_ = static_cast<std::uint64_t>(status.st_size);
  modified_ = status.st_mtim;
}

std::size_t FileBody::read(std::uint64_t offset, char* buffer, std::size_t capacity) const {
  const std::size_t wanted = offset >= size_ ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(capacity, size_ - offset));
  std::size_t done = 0;
  while (done < wanted) {
    const ssize_t count = ::pread(fd_.get(), buffer + done, wanted - done, static_cast<off_t>(offset + done));
    if (count < 0) {
      if (errno == EINTR) continue;
      throwFileError("Could not read the file", path_, errno);
    }
    if (count == 0) throw FileChangedError(path_);  // shorter than when it was opened
    done += static_cast<std::size_t>(count);
  }
  // After the read, so that bytes handed out were read while the file was still as announced.
  checkUnchanged();
  return done;
}

void FileBody::checkUnchanged() const {
  const struct stat status = statusOf(fd_.get(), path_);
  if (static_cast<std::uint64_t>(status.st_size) != size_ || status.st_mtim.tv_sec != modified_.tv_sec ||
      status.st_mtim.tv_nsec != modified_.tv_nsec)
    throw FileChangedError(path_);
}

}  // namespace tessary::platform::http
