/*
 * Drops the kept connections' page caches first, so that next can return those pages to the
 * system.
 */
#include "store/store_memory_releaser.h"

namespace tessary::store {

void StoreMemoryReleaser::releaseFreeMemory() noexcept {
  container_.releaseKeptPageCaches();
  next_.releaseFreeMemory();
}

}  // namespace tessary::store
