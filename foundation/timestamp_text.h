#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tessary {

// The "yyyy-MM-ddTHH:mm:ss" that every date text of ours starts with: date, "T", 24-hour time.
inline constexpr std::size_t kTimestampSecondsLength = 19;

// The day and time of day to the second that the first 19 characters of `text` name, as a time
// point in UTC (the caller reads what follows and applies the zone). None when they do not match
// the pattern or name no real day and time.
std::optional<std::chrono::sys_seconds> parseTimestampSeconds(std::string_view text);

// The "yyyy-MM-ddTHH:mm:ss.SSS" part shared by the date texts of the API and of the store rows:
// the above with exactly three digits of milliseconds. The zone that follows it differs between
// the two and is read and written by their own code.
using TimestampFields = std::chrono::sys_time<std::chrono::milliseconds>;

inline constexpr std::size_t kTimestampFieldsLength = 23;

// The day and time of day that the first 23 characters of `text` name, as a time point in UTC
// (the caller applies the zone). None when they do not match the pattern or name no real day
// and time.
std::optional<TimestampFields> parseTimestampFields(std::string_view text);

// The 23 characters for the day and time of day of `fields`, read in UTC.
std::string formatTimestampFields(TimestampFields fields);

// Exactly `count` decimal digits at `position`; none when the text is shorter or holds another
// character there.
std::optional<int> parseDecimalDigits(std::string_view text, std::size_t position, std::size_t count);

}  // namespace tessary
