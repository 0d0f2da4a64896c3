#pragma once

namespace tessary {

// Flushes open files to disk. Downloads flush through one of these before their file takes its
// place, so a test can see each flush and when it comes.
class FileFlusher {
 public:
  virtual ~FileFlusher() = default;

  // Flushes the bytes and the size of the open file `fd` to disk, as fsync does, and returns 0, or
  // the errno of this file's own failure. Blocks until done; may be called from several threads.
  virtual int flush(int fd) noexcept = 0;
};

}  // namespace tessary
