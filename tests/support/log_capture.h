#pragma once

#include <memory>

#include "foundation/log_output.h"
#include "platform/log/capturing_log_backend.h"

namespace tessary::test {

// Captures what the process-wide channels write while it lives, then puts the old backend back.
// Lines below a channel's minimum level (debug lines), which are never written, are captured apart.
class ScopedLogCapture {
 public:
  ScopedLogCapture()
      : backend_(std::make_shared<platform::log::CapturingLogBackend>()),
        belowMinimum_(std::make_shared<platform::log::CapturingLogBackend>()),
        previous_(LogOutput::shared().setBackend(backend_)),
        previousBelowMinimum_(LogOutput::shared().setBelowMinimumObserver(belowMinimum_)) {}
  ~ScopedLogCapture() {
    LogOutput::shared().setBackend(previous_);
    LogOutput::shared().setBelowMinimumObserver(previousBelowMinimum_);
  }

  ScopedLogCapture(const ScopedLogCapture&) = delete;
  ScopedLogCapture& operator=(const ScopedLogCapture&) = delete;

  // What was written to the system log.
  platform::log::CapturingLogBackend& log() { return *backend_; }
  // The lines that were not written because they are below their channel's minimum level.
  platform::log::CapturingLogBackend& belowMinimum() { return *belowMinimum_; }

 private:
  std::shared_ptr<platform::log::CapturingLogBackend> backend_;
  std::shared_ptr<platform::log::CapturingLogBackend> belowMinimum_;
  std::shared_ptr<LogBackend> previous_;
  std::shared_ptr<LogBackend> previousBelowMinimum_;
};

}  // namespace tessary::test
