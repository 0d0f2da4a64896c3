/*
 * Maps a wall-clock moment to its day in the local time zone.
 */
#include "foundation/calendar_day.h"

#include <ctime>

namespace tessary {

CalendarDay localCalendarDay(Clock::WallTime time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(
      std::chrono::floor<std::chrono::seconds>(time));
  std::tm local{};
  localtime_r(&seconds, &local);
  // tm counts years from 1900 and months from 0.
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

}  // namespace tessary
