#pragma once

#include "foundation/memory_releaser.h"
#include "store/persistent_container.h"

namespace tessary::store {

// Releases the store's memory that an idle process has no use for, the page caches of the
// connections kept for later store objects, and then has `next` hand freed memory back to the
// system (the caches' pages among it).
class StoreMemoryReleaser final : public MemoryReleaser {
 public:
  // Both must outlive the releaser.
  StoreMemoryReleaser(PersistentContainer& container, MemoryReleaser& next) : container_(container), next_(next) {}

  void releaseFreeMemory() noexcept override;

 private:
  PersistentContainer& container_;
  MemoryReleaser& next_;
};

}  // namespace tessary::store
