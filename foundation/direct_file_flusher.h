#pragma once

#include "foundation/file_flusher.h"

namespace tessary {

// Flushes each file on its caller's thread as soon as it is asked (fsync). Downloads that finish
// side by side thus flush side by side, and the file system joins flushes that are under way at once
// (one journal commit, one cache flush of the device); flushes queued one after another would each
// wait for a disk round trip of their own, which on a file system without a journal is all there is.
class DirectFileFlusher final : public FileFlusher {
 public:
  int flush(int fd) noexcept override;
};

}  // namespace tessary
