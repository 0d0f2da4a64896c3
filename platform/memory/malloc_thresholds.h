#pragma once

namespace tessary::platform::memory {

// Fixes the sizes at which glibc malloc maps a block on its own and gives the free top of a heap
// back to the system. By default it raises both as large blocks come and go (the trim size up to
// 64 MiB), and malloc_trim never gives back the top of a thread's arena: after a pass that freed a
// large block, each thread arena kept a free top of up to that size in memory for good. With fixed
// sizes a free that leaves more than the trim size at a thread heap's top gives it back.
void fixMallocThresholds();

}  // namespace tessary::platform::memory
