#include "api/api_date.h"

#include "foundation/timestamp_text.h"

namespace tessary::Api {
namespace {

using namespace std::chrono;

// "Z", or "+HH:MM" / "-HH:MM"; the offset from UTC in minutes.
std::optional<minutes> parseZone(std::string_view zone) {
  if (zone == "Z") return minutes(0);
  if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':') return std::nullopt;
  const auto hours = parseDecimalDigits(zone, 1, 2);
  const auto mins = parseDecimalDigits(zone, 4, 2);
  if (!hours || !mins || *hours > 23 || *mins > 59) return std::nullopt;
  const minutes offset = minutes(*hours * 60 + *mins);
  return zone[0] == '-' ? -offset : offset;
}

}  // namespace

std::optional<Date> parseApiDate(std::string_view text) {
  if (text.size() <= kTimestampFieldsLength) return std::nullopt;
  const auto fields = parseTimestampFields(text);
  const auto offset = parseZone(text.substr(kTimestampFieldsLength));
  if (!fields || !offset) return std::nullopt;
  const Date date(*fields - *offset);
  // An offset can move a date of year 0000 or 9999 into a UTC year of more or fewer than four
  // digits, which formatApiDate (and the store after it) could not write in the same format.
  const year utcYear = year_month_day(floor<days>(date)).year();
  if (utcYear < year(0) || utcYear > year(9999)) return std::nullopt;
  return date;
}

std::string formatApiDate(Date date) { return formatTimestampFields(date) + "Z"; }

}  // namespace tessary::Api
