#pragma once

#include <memory>

#include "foundation/log_output.h"
#include "platform/log/capturing_log_backend.h"

namespace tessary::test {

// Captures what the process-wide channels write while it lives, then puts the old backend back.
class ScopedLogCapture {
 public:
  ScopedLogCapture()
      : backend_(std::make_shared<platform::log::CapturingLogBackend>()),
        previous_(LogOutput::shared().setBackend(backend_)) {}
  ~ScopedLogCapture() { LogOutput::shared().setBackend(previous_); }

  ScopedLogCapture(const ScopedLogCapture&) = delete;
  ScopedLogCapture& operator=(const ScopedLogCapture&) = delete;

  platform::log::CapturingLogBackend& log() { return *backend_; }

 private:
  std::shared_ptr<platform::log::CapturingLogBackend> backend_;
  std::shared_ptr<platform::log::LogBackend> previous_;
};

}  // namespace tessary::test
