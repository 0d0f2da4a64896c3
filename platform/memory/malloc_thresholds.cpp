#include "platform/memory/malloc_thresholds.h"

#include <malloc.h>

namespace tessary::platform::memory {

namespace {

// Blocks from this size up get a mapping of their own, given back when they are freed: list
// answers, large tables. Smaller ones (transfer buffers, a folder's records) stay in the heaps.
constexpr int kMmapThresholdBytes = 256 * 1024;
// A heap's free top beyond this goes back to the system when a free reaches it.
constexpr int kTrimThresholdBytes = 1024 * 1024;

}  // namespace

void fixMallocThresholds() {
  // Setting either turns glibc's raising of both off.
  ::mallopt(M_MMAP_THRESHOLD, kMmapThresholdBytes);
  ::mallopt(M_TRIM_THRESHOLD, kTrimThresholdBytes);
}

}  // namespace tessary::platform::memory
