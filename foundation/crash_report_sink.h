#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "foundation/calendar_day.h"
#include "foundation/clock.h"
#include "foundation/log_message.h"
#include "foundation/crash_reporter.h"

namespace tessary {

// Turns log messages into crash-report breadcrumbs and events: info and notice become breadcrumbs,
// a warning becomes an event once per distinct text per calendar day, an error always becomes one.
class CrashReportSink {
 public:
  // The signed-in user's id, if any.
  using UserIdProvider = std::function<std::optional<std::string>()>;

  CrashReportSink(Clock& clock, CalendarDayOf dayOf);

  // The process-wide sink of the app's channels; the real clock and the local calendar.
  static CrashReportSink& shared();

  // Until a reporter is set (the app starts the client at launch), messages go nowhere.
  void setReporter(std::shared_ptr<crash_report::CrashReporter> reporter);
  void setUserIdProvider(UserIdProvider provider);

  void receive(const LogMessage& message) noexcept;

 private:
  // True when this warning text was not yet sent as an event today; records it.
  bool takeWarningForToday(const std::string& message);
  void captureEvent(crash_report::CrashReporter& reporter, const LogMessage& message,
                    crash_report::Level level);

  Clock& clock_;
  CalendarDayOf dayOf_;

  std::mutex providersMutex_;
  std::shared_ptr<crash_report::CrashReporter> reporter_;
  std::shared_ptr<const UserIdProvider> userIdProvider_;

  std::mutex warningsMutex_;
  std::set<std::string> sentWarningMessages_;
  std::optional<Clock::WallTime> sentWarningsDay_;
};

// The sink installed on every channel of the app.
void crashReportSink(const LogMessage& message);

}  // namespace tessary
