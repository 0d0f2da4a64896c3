#include "foundation/log_output.h"

namespace tessary {

LogOutput& LogOutput::shared() {
  static LogOutput output;
  return output;
}

LogOutput::LogOutput() : backend_(platform::log::makeSystemLogBackend()) {}

void LogOutput::write(const platform::log::LogEntry& entry) const noexcept {
  if (const auto backend = backend_.load()) backend->write(entry);
}

std::shared_ptr<platform::log::LogBackend> LogOutput::setBackend(
    std::shared_ptr<platform::log::LogBackend> backend) {
  return backend_.exchange(std::move(backend));
}

void LogOutput::writeBelowMinimum(const platform::log::LogEntry& entry) const noexcept {
  if (const auto observer = belowMinimumObserver_.load()) observer->write(entry);
}

std::shared_ptr<platform::log::LogBackend> LogOutput::setBelowMinimumObserver(
    std::shared_ptr<platform::log::LogBackend> observer) {
  observesBelowMinimum_ = observer != nullptr;
  return belowMinimumObserver_.exchange(std::move(observer));
}

}  // namespace tessary
