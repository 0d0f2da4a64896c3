/*
 * Checks how log messages become crash-report traffic: debug is dropped, info and notice become
 * breadcrumbs, and warnings and errors become events. The fixture pins a manual clock half an hour
 * before local midnight and gives the sink a calendar five hours behind UTC. This lets the
 * once-per-day warning filter be walked across midnight. RecordingReporter takes the reporter's
 * place and keeps everything it is handed.
 */
#include "foundation/crash_report_sink.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <mutex>

#include "foundation/manual_clock.h"

namespace tessary {
namespace {

namespace report = crash_report;
using namespace std::chrono_literals;

class RecordingReporter : public report::CrashReporter {
 public:
  void addBreadcrumb(report::Breadcrumb breadcrumb) noexcept override {
    std::lock_guard lock(mutex);
    breadcrumbs.push_back(std::move(breadcrumb));
  }
  report::CaptureResult captureEvent(report::Event event) noexcept override {
    // Each capture is appended under the mutex and always answered as taken.
    std::lock_guard lock(mutex);
    events.push_back(std::move(event));
    return report::CaptureResult::taken;
  }
  std::mutex mutex;
  std::vector<report::Breadcrumb> breadcrumbs;
  std::vector<report::Event> events;
};

// 2026-12-12 23:30 in a zone five hours behind UTC, i.e. 2026-12-13 04:30 UTC.
Clock::WallTime halfHourBeforeLocalMidnight() {
  std::tm utc{};
  // tm_year counts from 1900 and tm_mon from zero, so 11 is the twelfth month; timegm reads the
  // fields as UTC, where mktime would use the process zone.
  utc.tm_year = 2026 - 1900;
  utc.tm_mon = 11;
  utc.tm_mday = 13;
  utc.tm_hour = 4;
  utc.tm_min = 30;
  return std::chrono::system_clock::from_time_t(timegm(&utc));
}

// The user's calendar in a zone five hours behind UTC.
CalendarDay dayFiveHoursBehindUtc(Clock::WallTime time) {
  // Shifting back five hours and reading the UTC fields gives that zone's wall clock: 04:30 UTC
  // becomes 23:30 on the previous day; months go back to one-based.
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time - 5h);
  std::tm shifted{};
  gmtime_r(&seconds, &shifted);
  return {shifted.tm_year + 1900, shifted.tm_mon + 1, shifted.tm_mday};
}

class CrashReportSinkTest : public testing::Test {
 protected:
  // clock and reporter are declared before sink, so both already exist when sink is built with the
  // clock and when the body hands it the reporter.
  CrashReportSinkTest() : clock(halfHourBeforeLocalMidnight()), sink(clock, dayFiveHoursBehindUtc) {
    sink.setReporter(reporter);
  }

  void log(Log::Level level, std::string message, std::optional<LogContext> context = std::nullopt,
           std::string category = "sync") {
    sink.receive(LogMessage{level, std::move(category), std::move(message), std::move(context)});
  }

  ManualClock clock;
  std::shared_ptr<RecordingReporter> reporter = std::make_shared<RecordingReporter>();
  CrashReportSink sink;
};

TEST_F(CrashReportSinkTest, DebugIsDroppedInfoAndNoticeBecomeBreadcrumbsOfTheFormattedLine) {
  log(Log::Level::debug, "Resolved");
  log(Log::Level::info, "Full sync started");
  log(Log::Level::notice, "Aborting sync, no active user", LogContext("abc"), "application");

  EXPECT_TRUE(reporter->events.empty());
  ASSERT_EQ(reporter->breadcrumbs.size(), 2u);
  EXPECT_EQ(reporter->breadcrumbs[0].level, report::Level::info);
  EXPECT_EQ(reporter->breadcrumbs[0].message, "Full sync started");
  EXPECT_EQ(reporter->breadcrumbs[0].category, "sync");
  EXPECT_EQ(reporter->breadcrumbs[1].level, report::Level::info);
  // A notice is sent at info level, marked with "[!] ", and its context text follows after a
  // colon.
  EXPECT_EQ(reporter->breadcrumbs[1].message, "[!] Aborting sync, no active user: abc");
  EXPECT_EQ(reporter->breadcrumbs[1].category, "application");
}

TEST_F(CrashReportSinkTest, EventCarriesBareMessageCategoryTagAndContextFields) {
  log(Log::Level::error, "Upload failed", LogContext({{"id", 7}, {"name", "a.txt"}}), "api");

  ASSERT_EQ(reporter->events.size(), 1u);
  const auto& event = reporter->events[0];
  EXPECT_EQ(event.level, report::Level::error);
  EXPECT_EQ(event.message, "Upload failed");
  // The category moves into a tag, and each context field becomes a text under "Context", so 7
  // arrives as "7"; the message stays bare and no breadcrumb is added.
  EXPECT_EQ(event.tags, (std::map<std::string, std::string>{{"category", "api"}}));
  EXPECT_EQ(event.contexts,
            (std::map<std::string, std::map<std::string, std::string>>{
                {"Context", {{"id", "7"}, {"name", "a.txt"}}}}));
  EXPECT_FALSE(event.userId.has_value());
  EXPECT_TRUE(reporter->breadcrumbs.empty());
}

TEST_F(CrashReportSinkTest, EventWithoutContextHasNoContexts) {
  log(Log::Level::warning, "Something odd");
  ASSERT_EQ(reporter->events.size(), 1u);
  EXPECT_EQ(reporter->events[0].level, report::Level::warning);
  EXPECT_TRUE(reporter->events[0].contexts.empty());
}

// Warnings are filtered by text alone: later copies with another context or category are dropped,
// and the event that went out keeps the first copy's context.
TEST_F(CrashReportSinkTest, SameWarningTextIsSentOncePerCalendarDay) {
  log(Log::Level::warning, "Disk listing slow", LogContext("first"));
  log(Log::Level::warning, "Disk listing slow", LogContext(2));
  clock.advance(29min);  // 23:59 local, still the same day
  log(Log::Level::warning, "Disk listing slow", LogContext(true), "api");
  log(Log::Level::warning, "Another warning");
  ASSERT_EQ(reporter->events.size(), 2u);
  EXPECT_EQ(reporter->events[0].message, "Disk listing slow");
  EXPECT_EQ(reporter->events[0].contexts.at("Context").at("Description"), "first");
  EXPECT_EQ(reporter->events[1].message, "Another warning");

  // 23:59 plus two minutes passes local midnight, so the calendar function gives a new day and the
  // same text goes through once more, but only once.
  clock.advance(2min);  // 00:01 local: a new day
  log(Log::Level::warning, "Disk listing slow");
  log(Log::Level::warning, "Disk listing slow");
  ASSERT_EQ(reporter->events.size(), 3u);
  EXPECT_EQ(reporter->events[2].message, "Disk listing slow");
}

TEST_F(CrashReportSinkTest, ErrorsAreSentEveryTime) {
  for (int i = 0; i < 3; ++i) log(Log::Level::error, "Upload failed");
  EXPECT_EQ(reporter->events.size(), 3u);
}

TEST_F(CrashReportSinkTest, EventCarriesTheSignedInUserWhenThereIsOne) {
  std::optional<std::string> currentUser;
  // The provider is asked for each event; the lambda captures currentUser by reference, so the
  // change made before the second log shows up.
  sink.setUserIdProvider([&] { return currentUser; });

  log(Log::Level::error, "signed out");
  currentUser = "auth0|abc123";
  log(Log::Level::error, "signed in");

  ASSERT_EQ(reporter->events.size(), 2u);
  EXPECT_FALSE(reporter->events[0].userId.has_value());
  EXPECT_EQ(reporter->events[1].userId, "auth0|abc123");
}

// The day's bookkeeping happens even with no reporter set, so the copy logged after the reporter
// returns is still dropped.
TEST_F(CrashReportSinkTest, WarningSeenWhileNoReporterRunsStillCountsForTheDay) {
  sink.setReporter(nullptr);
  log(Log::Level::warning, "Early warning");
  sink.setReporter(reporter);
  log(Log::Level::warning, "Early warning");
  EXPECT_TRUE(reporter->events.empty());
}

TEST(LocalCalendarDayTest, FollowsTheProcessTimeZone) {
  const char* saved = std::getenv("TZ");
  // The value is copied because setenv may invalidate the pointer that getenv returned.
  const std::string savedZone = saved ? saved : "";
  const auto time = halfHourBeforeLocalMidnight();  // 04:30 UTC on the 13th

  struct ZoneCase {
    const char* zone;
    CalendarDay day;
  };
  // POSIX TZ strings count hours west of UTC: 04:30 UTC is 23:30 the day before in EST5, 13:30 the
  // same day in JST-9 and 18:30 the day before in HST10.
  for (const auto& c : {ZoneCase{"UTC0", {2026, 12, 13}}, ZoneCase{"EST5", {2026, 12, 12}},
                        ZoneCase{"JST-9", {2026, 12, 13}}, ZoneCase{"HST10", {2026, 12, 12}}}) {
    setenv("TZ", c.zone, 1);
    // tzset makes the C library reread TZ before localCalendarDay converts the time.
    tzset();
    EXPECT_EQ(localCalendarDay(time), c.day) << c.zone;
  }

  if (saved) {
    setenv("TZ", savedZone.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

}  // namespace
}  // namespace tessary
