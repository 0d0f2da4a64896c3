#pragma once

#include <string>

namespace tessary {

namespace Log {
// The entry types of the system log that a log line can have.
enum class EntryType { debug, info, defaultType, error };
}  // namespace Log

struct LogEntry {
  std::string subsystem;
  std::string category;
  Log::EntryType type = Log::EntryType::info;
  std::string text;
};

// Where log lines go: the journal in the product, a capture in tests. The process's entry point
// chooses one (platform/log has the journal's); see LogOutput.
class LogBackend {
 public:
  virtual ~LogBackend() = default;
  // Never throws and never blocks for long; a line that cannot be written is dropped.
  virtual void write(const LogEntry& entry) noexcept = 0;
};

}  // namespace tessary
