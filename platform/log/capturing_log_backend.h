#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "foundation/log_backend.h"

namespace tessary::platform::log {

// Keeps every entry in memory, for tests that check what was logged.
class CapturingLogBackend : public LogBackend {
 public:
  void write(const LogEntry& entry) noexcept override;

  std::vector<LogEntry> entries() const;
  // The texts of the entries of one category, in order.
  std::vector<std::string> texts(const std::string& category) const;
  bool contains(const std::string& text) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<LogEntry> entries_;
};

}  // namespace tessary::platform::log
