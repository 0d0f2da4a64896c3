#include "platform/log/system_log_backend.h"

#include <unistd.h>

#include "foundation/stderr_log_backend.h"
#include "platform/log/journal_log_backend.h"

namespace tessary::platform::log {

namespace {
constexpr const char* kJournalSocket = "/run/systemd/journal/socket";
}

std::shared_ptr<LogBackend> makeSystemLogBackend() {
  auto stderrBackend = std::make_shared<StderrLogBackend>();
  if (access(kJournalSocket, W_OK) != 0) {
    return stderrBackend;
  }
  return std::make_shared<JournalLogBackend>(stderrBackend);
}

}  // namespace tessary::platform::log
