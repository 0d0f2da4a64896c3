#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tessary::Api {

// A date of the API, to the millisecond.
using Date = std::chrono::sys_time<std::chrono::milliseconds>;

// The API's date format "yyyy-MM-dd'T'HH:mm:ss.SSSZZZZZ": date, "T", 24-hour time with exactly
// three digits of milliseconds, then "Z" or a signed offset with a colon, such as
// "2023-05-01T12:34:56.789Z" or "2023-05-01T14:34:56.789+02:00". Read the same in every locale.
inline constexpr const char* kApiDateFormat = "yyyy-MM-dd'T'HH:mm:ss.SSSZZZZZ";

// No value when `text` does not match the format or names no real day and time, or one whose year
// in UTC lies outside 0000 to 9999 (the format could not write it back).
std::optional<Date> parseApiDate(std::string_view text);

// The date in the API's format, in UTC ("Z").
std::string formatApiDate(Date date);

}  // namespace tessary::Api
