#include "foundation/log_output.h"

#include "foundation/stderr_log_backend.h"

namespace tessary {

LogOutput& LogOutput::shared() {
  static LogOutput output;
  return output;
}

LogOutput::LogOutput() : backend_(std::make_shared<StderrLogBackend>()) {}

void LogOutput::write(const LogEntry& entry) const noexcept {
  if (const auto backend = backend_.load()) backend->write(entry);
}

std::shared_ptr<LogBackend> LogOutput::setBackend(
    std::shared_ptr<LogBackend> backend) {
  return backend_.exchange(std::move(backend));
}

void LogOutput::writeBelowMinimum(const LogEntry& entry) const noexcept {
  if (const auto observer = belowMinimumObserver_.load()) observer->write(entry);
}

std::shared_ptr<LogBackend> LogOutput::setBelowMinimumObserver(
    std::shared_ptr<LogBackend> observer) {
  observesBelowMinimum_ = observer != nullptr;
  return belowMinimumObserver_.exchange(std::move(observer));
}

}  // namespace tessary
