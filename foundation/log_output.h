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

  // Lines below their channel's minimum level are never logged. A test that checks such a line
  // (a debug line) installs an observer for them; without one they cost nothing but this check.
  bool observesBelowMinimum() const noexcept { return observesBelowMinimum_.load(std::memory_order_relaxed); }
  void writeBelowMinimum(const platform::log::LogEntry& entry) const noexcept;
  std::shared_ptr<platform::log::LogBackend> setBelowMinimumObserver(
      std::shared_ptr<platform::log::LogBackend> observer);

 private:
  LogOutput();
  std::atomic<std::shared_ptr<platform::log::LogBackend>> backend_;
  std::atomic<std::shared_ptr<platform::log::LogBackend>> belowMinimumObserver_;
  std::atomic<bool> observesBelowMinimum_ = false;
};

}  // namespace tessary
