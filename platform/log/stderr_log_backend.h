#pragma once

#include <cstdio>
#include <mutex>

#include "platform/log/log_backend.h"

namespace tessary::platform::log {

// One line per entry: "<subsystem> [<category>] <level>: <text>".
class StderrLogBackend : public LogBackend {
 public:
  explicit StderrLogBackend(std::FILE* stream = stderr) : stream_(stream) {}
  void write(const LogEntry& entry) noexcept override;

 private:
  std::mutex mutex_;
  std::FILE* stream_;
};

}  // namespace tessary::platform::log
