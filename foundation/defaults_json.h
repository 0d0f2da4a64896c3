#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "foundation/defaults_suite.h"

namespace tessary::defaults {

// How a defaults suite stores its values in JSON. Every value is an object with one member whose
// name tells the type, so that it reads back with the type it was written with:
//   {"string": "x"}  {"integer": 3}  {"real": 1.5}  {"bool": true}
//   {"date": "2026-12-12T17:54:54.123456789Z"}  {"array": [<value>...]}  {"dictionary": {"k": <value>}}
// A real that JSON cannot hold as a number is stored as the text "NaN", "Infinity" or "-Infinity".

nlohmann::json toJson(const DefaultsValue& value);

// The value an entry holds; nullopt when the entry is not a well-formed tagged value (anywhere
// inside it, for arrays and dictionaries).
std::optional<DefaultsValue> fromJson(const nlohmann::json& entry);

// The texts of an entry holding a dictionary whose values are all text, keyed for lookups, without
// building the dictionary's typed values first; nullopt when the entry holds anything else (also a
// dictionary with any other value).
std::optional<std::unordered_map<std::string, std::string>> stringDictionaryFromJson(const nlohmann::json& entry);

// A date as UTC text with nanoseconds, "YYYY-MM-DDTHH:MM:SS.nnnnnnnnnZ".
std::string formatDate(DefaultsDate date);

// Reads the form formatDate writes; the fraction may have 0 to 9 digits (hand-edited files).
// nullopt when the text is not such a date or the date is beyond what DefaultsDate can hold.
std::optional<DefaultsDate> parseDate(std::string_view text);

}  // namespace tessary::defaults
