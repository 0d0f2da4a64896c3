#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "platform/crash_report/crash_reporter.h"
#include "platform/crash_report/dsn.h"

namespace tessary::platform::crash_report {

// An event with what the client adds to it: its id, its time and where it comes from.
struct EventRecord {
  std::string eventId;
  std::chrono::system_clock::time_point timestamp;
  std::string environment;
  std::string release;
  Event event;
  // Oldest first. One without a timestamp is written with the event's.
  std::vector<Breadcrumb> breadcrumbs;
};

// A fresh random event id: 32 lower-case hex digits, a version-4 UUID without its dashes.
std::string newEventId();

// RFC 3339 in UTC with milliseconds, e.g. "2024-03-01T12:34:56.789Z".
std::string formatTimestamp(std::chrono::system_clock::time_point time);

// An envelope is its header line followed by its items. The two are built apart so that the
// header's `sent_at` can be taken when the envelope actually leaves.

// {"event_id":...,"dsn":...,"sent_at":...,"sdk":{"name":"tessary","version":<release>}} and "\n".
std::string envelopeHeader(std::string_view eventId, const Dsn& dsn, std::string_view release,
                           std::chrono::system_clock::time_point sentAt);

// The longest event item written, header line included: with the envelope's header line it stays
// under 1 MiB, which the service takes whole, however long the texts the app logged.
inline constexpr std::size_t kMaxEventItemBytes = 1024 * 1024 - 8 * 1024;

// The event item (item header line, event JSON line), then one item per attachment (item header
// line, its bytes, "\n"). Text that is not valid UTF-8 is written with U+FFFD in place of the
// bad bytes. Every text of the event and its breadcrumbs is cut to 1 KiB with a marker
// (foundation/log_value_cut.h); when the event item would still be over kMaxEventItemBytes, the
// oldest breadcrumbs are left out, then the contexts, then the tags. Attachments (a debug report
// the user sends) are written whole.
std::string envelopeItems(const EventRecord& record);

}  // namespace tessary::platform::crash_report
