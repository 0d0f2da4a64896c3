#include "platform/memory/malloc_thresholds.h"

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace tessary::platform::memory {
namespace {

// Runs `body` in a forked child, so that its malloc settings stay there; its return is the exit code.
int inChild(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// What the threads' arenas (every heap but the main one) hold from the system, in MiB, as
// malloc_info tells.
int threadArenasMib() {
  char* text = nullptr;
  std::size_t size = 0;
  FILE* stream = ::open_memstream(&text, &size);
  if (!stream || ::malloc_info(0, stream) != 0) return -1;
  std::fclose(stream);
  const std::string info(text, size);
  std::free(text);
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
