#include "platform/memory/malloc_thresholds.h"

#include <malloc.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/platform/memory/malloc_test_support.h"

namespace tessary::platform::memory {
namespace {

using test::inChild;

// What the threads' arenas (every heap but the main one) hold from the system, in MiB, as
// malloc_info tells.
int threadArenasMib() {
  const std::string info = test::mallocInfo();
  if (info.empty()) return -1;
  long long bytes = 0;
  const std::string heap = "<heap nr=\"";
  const std::string current = "<system type=\"current\" size=\"";
  for (auto at = info.find(heap); at != std::string::npos; at = info.find(heap, at + 1)) {
    if (info.compare(at + heap.size(), 2, "0\"") == 0) continue;  // the main arena
    const auto field = info.find(current, at);
    if (field == std::string::npos) return -1;
    bytes += std::stoll(info.substr(field + current.size()));
  }
  return static_cast<int>(bytes >> 20);
}

// A large block came and went (as a pass's list answer does), then a thread filled its own arena
// with small blocks and freed them all: the free top of that arena goes back to the system.
TEST(MallocThresholdsTest, AThreadArenasFreeTopGoesBackAfterALargeBlockCameAndWent) {
  const int heldMib = inChild([] {
    fixMallocThresholds();
    void* large = std::malloc(16 << 20);
    std::memset(large, 1, 16 << 20);
    std::free(large);
    std::thread worker([] {
      std::vector<void*> blocks;
      for (int i = 0; i < 24 * 1024; ++i) {
        blocks.push_back(std::malloc(1000));
        std::memset(blocks.back(), 1, 1000);
      }
      for (void* block : blocks) std::free(block);
    });
    worker.join();
    return threadArenasMib();
  });
  ASSERT_GE(heldMib, 0);
  EXPECT_LE(heldMib, 4) << "the thread's arena kept its free top of about 24 MiB";
}

}  // namespace
}  // namespace tessary::platform::memory
