#pragma once

#include <atomic>
#include <memory>

#include "foundation/log_backend.h"

namespace tessary {

// The process's system log, shared by every channel. It writes to standard error until the process's
// entry point installs the system's backend: the app and the badge extension install
// platform::log::makeSystemLogBackend() (the journal) before anything logs; tests put a capturing
// backend in its place.
class LogOutput {
 public:
  static LogOutput& shared();

  void write(const LogEntry& entry) const noexcept;

  // Replaces the backend; returns the one it replaced.
  std::shared_ptr<LogBackend> setBackend(std::shared_ptr<LogBackend> backend);

  // Lines below their channel's minimum level are never logged. A test that checks such a line
  // (a debug line) installs an observer for them; without one they cost nothing but this check.
  bool observesBelowMinimum() const noexcept { return observesBelowMinimum_.load(std::memory_order_relaxed); }
  void writeBelowMinimum(const LogEntry& entry) const noexcept;
  std::shared_ptr<LogBackend> setBelowMinimumObserver(
      std::shared_ptr<LogBackend> observer);

 private:
  LogOutput();
  std::atomic<std::shared_ptr<LogBackend>> backend_;
  std::atomic<std::shared_ptr<LogBackend>> belowMinimumObserver_;
  std::atomic<bool> observesBelowMinimum_ = false;
};

}  // namespace tessary
