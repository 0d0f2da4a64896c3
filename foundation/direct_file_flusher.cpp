/*
 * Flushes a descriptor's data with fsync, retrying on EINTR; returns 0 or the failing errno.
 */
#include "foundation/direct_file_flusher.h"

#include <unistd.h>

#include <cerrno>

namespace tessary {

int DirectFileFlusher::flush(int fd) noexcept {
  int result;
  do {
    result = ::fsync(fd);
  } while (result != 0 && errno == EINTR);
  return result == 0 ? 0 : errno;
}

}  // namespace tessary
