#include "platform/log/capturing_log_backend.h"

#include <algorithm>

namespace tessary::platform::log {

void CapturingLogBackend::write(const LogEntry& entry) noexcept {
  try {
    std::lock_guard lock(mutex_);
    entries_.push_back(entry);
  } catch (...) {
  }
}

std::vector<LogEntry> CapturingLogBackend::entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

std::vector<std::string> CapturingLogBackend::texts(const std::string& category) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> result;
  for (const auto& entry : entries_) {
    if (entry.category == category) result.push_back(entry.text);
  }
  return result;
}

bool CapturingLogBackend::contains(const std::string& text) const {
  std::lock_guard lock(mutex_);
  return std::any_of(entries_.begin(), entries_.end(),
                     [&](const LogEntry& entry) { return entry.text == text; });
}

void CapturingLogBackend::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

}  // namespace tessary::platform::log
