#pragma once

#include <atomic>
#include <memory>

#include "platform/log/log_backend.h"

namespace tessary {

// The process's system log, shared by every channel. It writes to the journal (or standard error)
// unless a test puts a capturing backend in its place.
class LogOutput {
 public:
  static LogOutput& shared();

  void write(const platform::log::LogEntry& entry) const noexcept;

  // Replaces the backend; returns the one it replaced.
  std::shared_ptr<platform::log::LogBackend> setBackend(std::shared_ptr<platform::log::LogBackend> backend);

 private:
  LogOutput();
  std::atomic<std::shared_ptr<platform::log::LogBackend>> backend_;
};

}  // namespace tessary
