#include "sync/sync_date.h"

#include <time.h>

#include <chrono>
#include <cstdio>

#include "foundation/timestamp_text.h"

namespace tessary {

namespace {
using namespace std::chrono;
}  // namespace

std::string formatSyncDate(Clock::WallTime date) {
  const auto milliseconds = floor<std::chrono::milliseconds>(date);
  const time_t time = system_clock::to_time_t(time_point_cast<system_clock::duration>(floor<seconds>(milliseconds)));
  struct tm local {};
  localtime_r(&time, &local);
  // Zone offsets stay within a day, so the hours and minutes fit two digits each.
  const int offsetMinutes = static_cast<int>(local.tm_gmtoff / 60);
  const int absoluteOffset = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
  char zone[16];
  std::snprintf(zone, sizeof zone, "%c%02d%02d", offsetMinutes < 0 ? '-' : '+', absoluteOffset / 60 % 100,
                absoluteOffset % 60);
  return formatTimestampFields(milliseconds + seconds(local.tm_gmtoff)) + zone;
}

std::optional<Clock::WallTime> parseSyncDate(std::string_view text) {
  // yyyy-MM-ddTHH:mm:ss.SSS+hhmm
  if (text.size() != kTimestampFieldsLength + 5) return std::nullopt;
  const auto fields = parseTimestampFields(text);
  const char sign = text[kTimestampFieldsLength];
  const auto offsetHours = parseDecimalDigits(text, kTimestampFieldsLength + 1, 2);
  const auto offsetMinutes = parseDecimalDigits(text, kTimestampFieldsLength + 3, 2);
  if (!fields || (sign != '+' && sign != '-') || !offsetHours || !offsetMinutes || *offsetHours > 23 ||
      *offsetMinutes > 59) {
    return std::nullopt;
  }
  const auto offset = hours(*offsetHours) + minutes(*offsetMinutes);
  return time_point_cast<system_clock::duration>(sign == '+' ? *fields - offset : *fields + offset);
}

}  // namespace tessary
