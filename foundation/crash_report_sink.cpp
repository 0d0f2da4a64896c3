/*
 * Routes each log message by level to the current reporter. The reporter and the user-id provider
 * are copied out under providersMutex_, so they can be replaced at any time and the reporter is
 * called without the lock. Warnings are deduplicated per text in a set under their own mutex, and
 * the set is cleared when the calendar day changes.
 */
#include "foundation/crash_report_sink.h"

namespace tessary {

namespace report = crash_report;

CrashReportSink::CrashReportSink(Clock& clock, CalendarDayOf dayOf)
    : clock_(clock), dayOf_(std::move(dayOf)) {}

CrashReportSink& CrashReportSink::shared() {
  static CrashReportSink sink(Clock::system(), localCalendarDay);
  return sink;
}

void CrashReportSink::setReporter(std::shared_ptr<report::CrashReporter> reporter) {
  std::lock_guard lock(providersMutex_);
  reporter_ = std::move(reporter);
}

void CrashReportSink::setUserIdProvider(UserIdProvider provider) {
  std::lock_guard lock(providersMutex_);
  // An empty function is stored as null. The shared pointer lets captureEvent copy it and call it
  // outside the lock.
  userIdProvider_ = provider ? std::make_shared<const UserIdProvider>(std::move(provider)) : nullptr;
}

void CrashReportSink::receive(const LogMessage& message) noexcept {
  try {
    // Debug messages return before any lock is taken.
    if (message.level == Log::Level::debug) return;

    std::shared_ptr<report::CrashReporter> reporter;
    {
      std::lock_guard lock(providersMutex_);
      reporter = reporter_;
    }

    switch (message.level) {
      case Log::Level::debug:
        return;
      case Log::Level::info:
      case Log::Level::notice:
        if (reporter) {
          reporter->addBreadcrumb({report::Level::info, message.formatted(), message.category, {}});
        }
        return;
      case Log::Level::warning:
        // The day's record is kept even while no client runs, as the rule is about texts seen.
        if (!takeWarningForToday(message.message)) return;
        if (reporter) captureEvent(*reporter, message, report::Level::warning);
        return;
      case Log::Level::error:
        if (reporter) captureEvent(*reporter, message, report::Level::error);
        return;
    }
  } catch (...) {
    // The sink must never fail the caller that logged.
  }
}

bool CrashReportSink::takeWarningForToday(const std::string& message) {
  const auto now = clock_.now();
  std::lock_guard lock(warningsMutex_);
  // The stored moment and now are compared by day. Text "x" at 23:59 and again at 00:01 is sent
  // both times, but twice on one day only once.
  if (!sentWarningsDay_ || dayOf_(*sentWarningsDay_) != dayOf_(now)) {
    sentWarningMessages_.clear();
    sentWarningsDay_ = now;
  }
  // insert reports true only for a text not yet in the set.
  return sentWarningMessages_.insert(message).second;
}

void CrashReportSink::captureEvent(report::CrashReporter& reporter, const LogMessage& message,
                                   report::Level level) {
  std::shared_ptr<const UserIdProvider> userIdProvider;
  {
    std::lock_guard lock(providersMutex_);
    userIdProvider = userIdProvider_;
  }

  report::Event event;
  event.level = level;
  event.message = message.message;
  event.tags["category"] = message.category;
  // The provider runs without the lock and may return no id.
  if (userIdProvider && *userIdProvider) event.userId = (*userIdProvider)();
  if (message.context) {
    auto& fields = event.contexts["Context"];
    for (auto& [key, value] : message.context->contextFields()) fields[key] = std::move(value);
  }
  // Best effort: a log line's event that the client did not take is not retried.
  (void)reporter.captureEvent(std::move(event));
}

// Forwards to the shared sink, which is made on the first call.
void crashReportSink(const LogMessage& message) { CrashReportSink::shared().receive(message); }

}  // namespace tessary
