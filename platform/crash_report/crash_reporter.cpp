#include "platform/crash_report/crash_reporter.h"

namespace tessary::platform::crash_report {

const char* levelName(Level level) {
  switch (level) {
    case Level::debug: return "debug";
    case Level::info: return "info";
    case Level::warning: return "warning";
    case Level::error: return "error";
    case Level::fatal: return "fatal";
  }
  return "error";
}

}  // namespace tessary::platform::crash_report
