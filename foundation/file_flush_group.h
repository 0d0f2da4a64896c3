#pragma once

#include <condition_variable>
#include <mutex>
#include <vector>

#include "foundation/file_flusher.h"

namespace tessary {

// Flushes files to disk for several threads at once. A file system commits its journal once per
// flush, so files that are flushed one after another each wait for a commit of their own; files
// whose flushes are asked for together share one. The first caller flushes every file asked for up
// to then (starting the writes of all of them before waiting for any) while later callers queue for
// the next round, so a round holds whatever arrived while the one before it ran.
class FileFlushGroup final : public FileFlusher {
 public:
  // Another file's failure never fails this one's flush.
  int flush(int fd) noexcept override;

 private:
  struct Request {
    int fd;
    int error = 0;
    bool done = false;
  };

  static void flushAll(const std::vector<Request*>& round) noexcept;

  std::mutex mutex_;
  std::condition_variable roundEnded_;
  std::vector<Request*> waiting_;
  bool flushing_ = false;
};

}  // namespace tessary
