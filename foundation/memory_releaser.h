#pragma once

namespace tessary {

// Hands memory that the process freed, and its allocator still keeps, back to the system. Called
// when a large piece of work (a sync pass) has ended, so that an idle process holds what it uses,
// not the high-water mark of its last pass.
class MemoryReleaser {
 public:
  virtual ~MemoryReleaser() = default;
  // Never throws; may take a moment for a large heap, so call it outside any lock.
  virtual void releaseFreeMemory() noexcept = 0;
};

}  // namespace tessary
