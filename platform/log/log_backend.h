#pragma once

#include <memory>
#include <string>

namespace tessary::platform::log {

// The entry types of the system log that a log line can have.
enum class EntryType { debug, info, defaultType, error };

struct LogEntry {
  std::string subsystem;
  std::string category;
  EntryType type = EntryType::info;
  std::string text;
};

// Where log lines go: the journal in the product, a capture in tests.
class LogBackend {
 public:
  virtual ~LogBackend() = default;
  // Never throws and never blocks for long; a line that cannot be written is dropped.
  virtual void write(const LogEntry& entry) noexcept = 0;
};

// The journal when the journal's socket is reachable, else standard error.
std::shared_ptr<LogBackend> makeSystemLogBackend();

}  // namespace tessary::platform::log
