#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>

namespace tessary::bench {

// What another process holds in memory, in KiB, as the kernel counts it.
struct ProcessMemory {
  std::int64_t residentKib = 0;      // VmRSS of /proc/<pid>/status
  std::int64_t residentPeakKib = 0;  // VmHWM: the most it has held since it started
  std::int64_t anonymousKib = 0;     // "Anonymous" of /proc/<pid>/smaps_rollup: heap, stacks, private maps
};

// nullopt when the process is gone or its files cannot be read.
std::optional<ProcessMemory> readProcessMemory(pid_t pid);

}  // namespace tessary::bench
