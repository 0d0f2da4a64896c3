#pragma once

#include "foundation/memory_releaser.h"

namespace tessary::platform::memory {

// Releases glibc malloc's free memory: the free top of every arena and the free pages inside them.
class MallocMemoryReleaser final : public MemoryReleaser {
 public:
  void releaseFreeMemory() noexcept override;
};

}  // namespace tessary::platform::memory
