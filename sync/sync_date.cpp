#include "sync/sync_date.h"

#include <time.h>

#include <chrono>
#include <cstdio>

namespace tessary {

namespace {

using namespace std::chrono;

// Reads exactly `count` digits at `at`.
std::optional<int> digits(std::string_view text, std::size_t at, std::size_t count) {
  if (at + count > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

bool literal(std::string_view text, std::size_t at, char c) { return at < text.size() && text[at] == c; }

}  // namespace

std::string formatSyncDate(Clock::WallTime date) {
  const auto milliseconds = floor<std::chrono::milliseconds>(date);
  const auto secondsSinceEpoch = floor<seconds>(milliseconds);
  const time_t time = system_clock::to_time_t(time_point_cast<system_clock::duration>(secondsSinceEpoch));
  struct tm local {};
  localtime_r(&time, &local);
  const long offsetMinutes = local.tm_gmtoff / 60;
  const long absoluteOffset = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02ld%02ld", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>((milliseconds - secondsSinceEpoch).count()), offsetMinutes < 0 ? '-' : '+',
                absoluteOffset / 60, absoluteOffset % 60);
  return text;
}

std::optional<Clock::WallTime> parseSyncDate(std::string_view text) {
  // yyyy-MM-ddTHH:mm:ss.SSS+hhmm
  if (text.size() != 28) return std::nullopt;
  const auto year = digits(text, 0, 4);
  const auto month = digits(text, 5, 2);
  const auto day = digits(text, 8, 2);
  const auto hour = digits(text, 11, 2);
  const auto minute = digits(text, 14, 2);
  const auto second = digits(text, 17, 2);
  const auto millisecond = digits(text, 20, 3);
  const auto offsetHours = digits(text, 24, 2);
  const auto offsetMinutes = digits(text, 26, 2);
  const bool separators = literal(text, 4, '-') && literal(text, 7, '-') && literal(text, 10, 'T') &&
                          literal(text, 13, ':') && literal(text, 16, ':') && literal(text, 19, '.') &&
                          (literal(text, 23, '+') || literal(text, 23, '-'));
  if (!separators || !year || !month || !day || !hour || !minute || !second || !millisecond || !offsetHours ||
      !offsetMinutes) {
    return std::nullopt;
  }
  const year_month_day date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                            std::chrono::day(static_cast<unsigned>(*day))};
  if (!date.ok() || *hour > 23 || *minute > 59 || *second > 59 || *offsetHours > 23 || *offsetMinutes > 59) {
    return std::nullopt;
  }
  const auto offset = hours(*offsetHours) + minutes(*offsetMinutes);
  const auto local = sys_days(date) + hours(*hour) + minutes(*minute) + seconds(*second) +
                     std::chrono::milliseconds(*millisecond);
  const auto utc = literal(text, 23, '+') ? local - offset : local + offset;
  return time_point_cast<system_clock::duration>(utc);
}

}  // namespace tessary
