#pragma once

#include <cstdio>
#include <mutex>

#include "foundation/log_backend.h"

namespace tessary {

// One line per entry: "<subsystem> [<category>] <level>: <text>". LogOutput writes here until the
// process's entry point installs the system log; the journal's backend falls back to it.
class StderrLogBackend : public LogBackend {
 public:
  explicit StderrLogBackend(std::FILE* stream = stderr) : stream_(stream) {}
  void write(const LogEntry& entry) noexcept override;

 private:
  std::mutex mutex_;
  std::FILE* stream_;
};

}  // namespace tessary
