#include "platform/memory/malloc_arenas.h"

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tessary::platform::memory {
namespace {

// Runs `body` in a forked child, which starts with this thread alone; its return is the exit code.
int inChild(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The heaps (arenas) malloc_info describes.
int arenaCount() {
  char* text = nullptr;
  std::size_t size = 0;
  FILE* stream = ::open_memstream(&text, &size);
  if (!stream || ::malloc_info(0, stream) != 0) return -1;
  std::fclose(stream);
  const std::string info(text, size);
  std::free(text);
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
