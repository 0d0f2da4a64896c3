#include "platform/memory/malloc_memory_releaser.h"

#include <malloc.h>

namespace tessary::platform::memory {

void MallocMemoryReleaser::releaseFreeMemory() noexcept {
  // With 0 glibc keeps no padding at the top of the main arena, and walks every arena, handing
  // back whole free pages wherever they lie (not only at the top).
  ::malloc_trim(0);
}

}  // namespace tessary::platform::memory
