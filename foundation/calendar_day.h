#pragma once

#include <compare>
#include <functional>

#include "foundation/clock.h"

namespace tessary {

// A day of the user's calendar.
struct CalendarDay {
  int year = 0;
  int month = 0;
  int day = 0;
  auto operator<=>(const CalendarDay&) const = default;
};

// Which calendar day a moment falls on.
using CalendarDayOf = std::function<CalendarDay(Clock::WallTime)>;

// The day in the process's local time zone (TZ, else /etc/localtime).
CalendarDay localCalendarDay(Clock::WallTime time);

}  // namespace tessary
