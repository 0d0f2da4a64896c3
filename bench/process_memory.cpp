#include "bench/process_memory.h"

#include <fstream>
#include <sstream>
#include <string>

namespace tessary::bench {
namespace {

// The value in KiB of the line that starts with `field` ("VmRSS:") in a /proc file of "name: value kB"
// lines; -1 when there is none.
std::int64_t kibField(const std::string& path, const std::string& field) {
  std::ifstream file(path);
  std::string line;
  while (std::getline(file, line)) {
    if (line.compare(0, field.size(), field) != 0) continue;
    std::istringstream value(line.substr(field.size()));
    std::int64_t kib = -1;
    value >> kib;
    return kib;
  }
  return -1;
}

}  // namespace

std::optional<ProcessMemory> readProcessMemory(pid_t pid) {
  const std::string folder = "/proc/" + std::to_string(pid) + "/";
  ProcessMemory memory;
  memory.residentKib = kibField(folder + "status", "VmRSS:");
  memory.residentPeakKib = kibField(folder + "status", "VmHWM:");
  memory.anonymousKib = kibField(folder + "smaps_rollup", "Anonymous:");
  if (memory.residentKib < 0 || memory.residentPeakKib < 0 || memory.anonymousKib < 0) return std::nullopt;
  return memory;
}

}  // namespace tessary::bench
