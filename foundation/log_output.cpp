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

}  // namespace tessary
