#include "foundation/file_flush_group.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace tessary {

int FileFlushGroup::flush(int fd) noexcept {
  Request request{.fd = fd};
  std::unique_lock lock(mutex_);
  waiting_.push_back(&request);
  while (!request.done) {
    if (flushing_) {
      roundEnded_.wait(lock);
      continue;
    }
    // This caller runs the round, its own request included.
    flushing_ = true;
    std::vector<Request*> round;
    round.swap(waiting_);
    lock.unlock();
    flushAll(round);
    lock.lock();
    for (Request* each : round) each->done = true;
    flushing_ = false;
    roundEnded_.notify_all();
  }
  return request.error;
}

void FileFlushGroup::flushAll(const std::vector<Request*>& round) noexcept {
  // Starts writing every file's bytes first, so that their blocks join the journal transaction that
  // the first fsync commits and the later ones find committed. Only a head start: fsync decides.
  for (const Request* each : round) ::sync_file_range(each->fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  for (Request* each : round) {
    int result;
    do {
      result = ::fsync(each->fd);
    } while (result != 0 && errno == EINTR);
    each->error = result == 0 ? 0 : errno;
  }
}

}  // namespace tessary
