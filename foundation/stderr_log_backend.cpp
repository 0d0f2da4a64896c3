#include "foundation/stderr_log_backend.h"

namespace tessary {

namespace {
const char* typeName(Log::EntryType type) {
  using Log::EntryType;
  switch (type) {
    case EntryType::debug:
      return "debug";
    case EntryType::info:
      return "info";
    case EntryType::defaultType:
      return "default";
    case EntryType::error:
      return "error";
  }
  return "info";
}
}  // namespace

void StderrLogBackend::write(const LogEntry& entry) noexcept {
  std::lock_guard lock(mutex_);
  std::fprintf(stream_, "%s [%s] %s: %s\n", entry.subsystem.c_str(), entry.category.c_str(),
               typeName(entry.type), entry.text.c_str());
  std::fflush(stream_);
}

}  // namespace tessary
