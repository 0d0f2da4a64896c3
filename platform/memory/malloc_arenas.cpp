#include "platform/memory/malloc_arenas.h"

#include <malloc.h>

#include <filesystem>
#include <system_error>

namespace tessary::platform::memory {

bool boundMallocArenas(int maxArenas) {
  // Counted before the bound is applied: a thread started meanwhile may already own an arena.
  const bool singleThreaded = processThreadCount() == 1;
  ::mallopt(M_ARENA_MAX, maxArenas);
  return singleThreaded;
}

int processThreadCount() {
  std::error_code error;
  int count = 0;
  for (std::filesystem::directory_iterator it("/proc/self/task", error), end; !error && it != end;
       it.increment(error)) {
    ++count;
  }
  return error ? 0 : count;
}

}  // namespace tessary::platform::memory
