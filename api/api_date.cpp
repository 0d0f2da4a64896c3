#include "api/api_date.h"

#include <cstdio>

namespace tessary::Api {
namespace {

using namespace std::chrono;

// Reads `count` decimal digits at `position`; no value when any of them is not a digit.
std::optional<int> digits(std::string_view text, std::size_t position, std::size_t count) {
  int value = 0;
  for (std::size_t i = position; i < position + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

bool hasAt(std::string_view text, std::size_t position, char expected) {
  return text[position] == expected;
}

// "Z", or "+HH:MM" / "-HH:MM"; the offset from UTC in minutes.
std::optional<minutes> parseZone(std::string_view zone) {
  if (zone == "Z") return minutes(0);
  if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':') return std::nullopt;
  const auto hours = digits(zone, 1, 2);
  const auto mins = digits(zone, 4, 2);
  if (!hours || !mins || *hours > 23 || *mins > 59) return std::nullopt;
  const minutes offset = minutes(*hours * 60 + *mins);
  return zone[0] == '-' ? -offset : offset;
}

}  // namespace

std::optional<Date> parseApiDate(std::string_view text) {
  // "yyyy-MM-ddTHH:mm:ss.SSS" is 23 characters; the zone follows.
  constexpr std::size_t kLocalLength = 23;
  if (text.size() < kLocalLength + 1) return std::nullopt;
  if (!hasAt(text, 4, '-') || !hasAt(text, 7, '-') || !hasAt(text, 10, 'T') || !hasAt(text, 13, ':') ||
      !hasAt(text, 16, ':') || !hasAt(text, 19, '.')) {
    return std::nullopt;
  }
  const auto yearValue = digits(text, 0, 4);
  const auto monthValue = digits(text, 5, 2);
  const auto dayValue = digits(text, 8, 2);
  const auto hourValue = digits(text, 11, 2);
  const auto minuteValue = digits(text, 14, 2);
  const auto secondValue = digits(text, 17, 2);
  const auto millisecondValue = digits(text, 20, 3);
  const auto offset = parseZone(text.substr(kLocalLength));
  if (!yearValue || !monthValue || !dayValue || !hourValue || !minuteValue || !secondValue ||
      !millisecondValue || !offset) {
    return std::nullopt;
  }
  const year_month_day day{year(*yearValue), month(static_cast<unsigned>(*monthValue)),
                           std::chrono::day(static_cast<unsigned>(*dayValue))};
  if (!day.ok() || *hourValue > 23 || *minuteValue > 59 || *secondValue > 59) return std::nullopt;
  const auto local = sys_days(day) + hours(*hourValue) + minutes(*minuteValue) + seconds(*secondValue) +
                     milliseconds(*millisecondValue);
  return Date(local - *offset);
}

std::string formatApiDate(Date date) {
  const auto dayStart = floor<days>(date);
  const year_month_day day(dayStart);
  const hh_mm_ss time(date - dayStart);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(day.year()),
                static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()), static_cast<int>(time.subseconds().count()));
  return text;
}

}  // namespace tessary::Api
