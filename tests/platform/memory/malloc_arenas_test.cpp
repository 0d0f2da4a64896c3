#include "platform/memory/malloc_arenas.h"

#include <malloc.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/platform/memory/malloc_test_support.h"

namespace tessary::platform::memory {
namespace {

using test::inChild;

// The heaps (arenas) malloc_info describes.
int arenaCount() {
  const std::string info = test::mallocInfo();
  if (info.empty()) return -1;
  int heaps = 0;
  for (auto at = info.find("<heap nr="); at != std::string::npos; at = info.find("<heap nr=", at + 1)) ++heaps;
  return heaps;
}

TEST(MallocArenasTest, SaysWhetherTheBoundCameBeforeAnyOtherThread) {
  EXPECT_EQ(inChild([] { return boundMallocArenas(4) ? 0 : 1; }), 0) << "a child with one thread";
  EXPECT_EQ(inChild([] {
              // The other thread lives until the bound was asked for.
              std::promise<void> asked;
              std::thread other([done = asked.get_future()]() mutable { done.wait(); });
              const bool alone = boundMallocArenas(4);
              asked.set_value();
              other.join();
              return alone ? 1 : 0;
            }),
            0)
      << "a child that had started a thread first";
}

TEST(MallocArenasTest, ThreadsThatAllocateAtOnceShareTheBoundedArenas) {
  // Each thread holds a block while all of them wait, so none can take over another's arena.
  const int arenas = inChild([] {
    if (!boundMallocArenas(2)) return 100;
    constexpr int kThreads = 8;
    std::vector<std::thread> threads;
    int arrived = 0;
    std::mutex mutex;
    std::condition_variable allArrived;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&] {
        void* block = std::malloc(4096);
        std::unique_lock lock(mutex);
        ++arrived;
        allArrived.notify_all();
        allArrived.wait(lock, [&] { return arrived == kThreads; });
        lock.unlock();
        std::free(block);
      });
    }
    for (auto& thread : threads) thread.join();
    return arenaCount();
  });
  EXPECT_GE(arenas, 1);
  EXPECT_LE(arenas, 2) << "glibc's default would give each of the 8 threads an arena of its own";
}

}  // namespace
}  // namespace tessary::platform::memory
