#include "foundation/timestamp_text.h"

#include <cstdio>

namespace tessary {

using namespace std::chrono;

std::optional<int> parseDecimalDigits(std::string_view text, std::size_t position, std::size_t count) {
  if (position + count > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = position; i < position + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

std::optional<sys_seconds> parseTimestampSeconds(std::string_view text) {
  if (text.size() < kTimestampSecondsLength) return std::nullopt;
  const auto separatorAt = [&](std::size_t position, char separator) { return text[position] == separator; };
  if (!separatorAt(4, '-') || !separatorAt(7, '-') || !separatorAt(10, 'T') || !separatorAt(13, ':') ||
      !separatorAt(16, ':')) {
    return std::nullopt;
  }
  const auto yearValue = parseDecimalDigits(text, 0, 4);
  const auto monthValue = parseDecimalDigits(text, 5, 2);
  const auto dayValue = parseDecimalDigits(text, 8, 2);
  const auto hourValue = parseDecimalDigits(text, 11, 2);
  const auto minuteValue = parseDecimalDigits(text, 14, 2);
  const auto secondValue = parseDecimalDigits(text, 17, 2);
  if (!yearValue || !monthValue || !dayValue || !hourValue || !minuteValue || !secondValue) return std::nullopt;
  const year_month_day date{year(*yearValue), month(static_cast<unsigned>(*monthValue)),
                            day(static_cast<unsigned>(*dayValue))};
  if (!date.ok() || *hourValue > 23 || *minuteValue > 59 || *secondValue > 59) return std::nullopt;
  return sys_days(date) + hours(*hourValue) + minutes(*minuteValue) + seconds(*secondValue);
}

std::optional<TimestampFields> parseTimestampFields(std::string_view text) {
  if (text.size() < kTimestampFieldsLength || text[kTimestampSecondsLength] != '.') return std::nullopt;
  const auto wholeSeconds = parseTimestampSeconds(text);
  const auto millisecondValue = parseDecimalDigits(text, kTimestampSecondsLength + 1, 3);
  if (!wholeSeconds || !millisecondValue) return std::nullopt;
  return *wholeSeconds + milliseconds(*millisecondValue);
}

std::string formatTimestampFields(TimestampFields fields) {
  const auto dayStart = floor<days>(fields);
  const year_month_day date(dayStart);
  const hh_mm_ss time(fields - dayStart);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03d", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()), static_cast<int>(time.subseconds().count()));
  return text;
}

}  // namespace tessary
