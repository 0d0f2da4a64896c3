#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tessary::crash_report {

enum class Level { debug, info, warning, error, fatal };

struct Breadcrumb {
  Level level = Level::info;
  std::string message;
  std::string category;
  // Set by the client when left empty.
  std::optional<std::chrono::system_clock::time_point> timestamp;
};

struct Attachment {
  std::string filename;
  std::string contentType;
  std::vector<std::uint8_t> bytes;
};

// One event as the caller describes it; the client adds its id, time, environment, release and the
// breadcrumbs it keeps.
struct Event {
  Level level = Level::error;
  std::string message;
  std::map<std::string, std::string> tags;
  std::optional<std::string> userId;
  // Named contexts, each a dictionary of texts.
  std::map<std::string, std::map<std::string, std::string>> contexts;
  std::vector<Attachment> attachments;
};

// What became of a captured event.
enum class CaptureResult {
  // Queued for sending; the client delivers it in its own time.
  taken,
  // Dropped: too many events wait to be sent.
  queueFull,
  // Dropped: the client is shutting down.
  stopping,
  // Dropped: the event could not be written (out of memory, a failing clock).
  notWritten,
};

// The crash-report client as its callers see it (platform/crash_report has the service's client).
// Implementations never block the caller for I/O and never throw.
class CrashReporter {
 public:
  virtual ~CrashReporter() = default;
  virtual void addBreadcrumb(Breadcrumb breadcrumb) noexcept = 0;
  virtual CaptureResult captureEvent(Event event) noexcept = 0;
};

}  // namespace tessary::crash_report
