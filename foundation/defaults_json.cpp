/*
 * Converts defaults values to and from tagged JSON, and dates to and from fixed-width UTC text.
 * toJson visits the value's variant and wraps each payload in a one-member object named after its
 * type, recursing into arrays and dictionaries. fromJson reads that single member back and rejects
 * the whole entry when any part of it is malformed. Reals that a JSON number cannot hold travel as
 * marker texts, and integers beyond the int64 range are refused rather than wrapped. formatDate
 * splits nanoseconds with floored division so that dates before 1970 print correctly, and
 * parseDate rebuilds them with overflow checks.
 */
#include "foundation/defaults_json.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <type_traits>

#include "foundation/timestamp_text.h"

namespace tessary::defaults {

namespace {

using nlohmann::json;

// formatDate and parseDate read and build the tick count as nanoseconds directly, so the build
// stops on a platform whose system_clock ticks at any other rate.
static_assert(std::is_same_v<DefaultsDate::duration, std::chrono::nanoseconds>,
              "Dates are stored with nanoseconds; a round trip is exact only for a nanosecond clock");

constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;
constexpr std::int64_t kSecondsPerDay = 86'400;

constexpr const char* kStringTag = "string";
constexpr const char* kIntegerTag = "integer";
constexpr const char* kRealTag = "real";
constexpr const char* kBoolTag = "bool";
constexpr const char* kDateTag = "date";
constexpr const char* kArrayTag = "array";
constexpr const char* kDictionaryTag = "dictionary";

constexpr const char* kNotANumber = "NaN";
constexpr const char* kInfinity = "Infinity";
constexpr const char* kNegativeInfinity = "-Infinity";

template <class... Handlers>
struct Overloaded : Handlers... {
  using Handlers::operator()...;
};
template <class... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

// Builds the one-member object {tag: payload} that every stored value takes; fromJson and
// stringDictionaryFromJson depend on there being exactly one member.
json tagged(const char* tag, json payload) {
  json entry = json::object();
  entry[tag] = std::move(payload);
  return entry;
}

// JSON numbers cannot carry NaN or the infinities, so these become the marker texts that
// realFromPayload maps back; every finite value stays a plain number.
json realPayload(double real) {
  if (std::isnan(real)) return kNotANumber;
  if (std::isinf(real)) return real > 0 ? kInfinity : kNegativeInfinity;
  return real;
}

// Any JSON number is accepted, integer ones too, so a hand-written {"real": 3} reads as 3.0; a
// string other than the three markers gives nullopt.
std::optional<double> realFromPayload(const json& payload) {
  if (payload.is_number()) return payload.get<double>();
  if (!payload.is_string()) return std::nullopt;
  const auto& text = payload.get_ref<const std::string&>();
  if (text == kNotANumber) return std::numeric_limits<double>::quiet_NaN();
  if (text == kInfinity) return std::numeric_limits<double>::infinity();
  if (text == kNegativeInfinity) return -std::numeric_limits<double>::infinity();
  return std::nullopt;
}

// A number above INT64_MAX parses as unsigned and is refused rather than wrapped, so
// 9223372036854775808 gives nullopt; floats, strings and other types give nullopt too.
std::optional<std::int64_t> integerFromPayload(const json& payload) {
  if (payload.is_number_unsigned()) {
    const auto value = payload.get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(value);
  }
  if (payload.is_number_integer()) return payload.get<std::int64_t>();
  return std::nullopt;
}

// Bounds-checked character test, so parseDate can probe one past the end of short text without a
// separate length check.
bool characterAt(std::string_view text, std::size_t position, char expected) {
  return position < text.size() && text[position] == expected;
}

}  // namespace

// Each variant alternative gets its own tag; arrays and dictionaries call toJson on every element,
// so nesting depth in the JSON follows the value's own depth.
json toJson(const DefaultsValue& value) {
  return std::visit(Overloaded{
                        [](const std::string& text) { return tagged(kStringTag, text); },
                        [](std::int64_t integer) { return tagged(kIntegerTag, integer); },
                        [](double real) { return tagged(kRealTag, realPayload(real)); },
                        [](bool flag) { return tagged(kBoolTag, flag); },
                        [](const DefaultsDate& date) { return tagged(kDateTag, formatDate(date)); },
                        [](const DefaultsArray& array) {
                          json elements = json::array();
                          for (const auto& element : array) elements.push_back(toJson(element));
                          return tagged(kArrayTag, std::move(elements));
                        },
                        [](const DefaultsDictionary& dictionary) {
                          json members = json::object();
                          for (const auto& [key, member] : dictionary) members[key] = toJson(member);
                          return tagged(kDictionaryTag, std::move(members));
                        },
                    },
                    value.value);
}

std::optional<DefaultsValue> fromJson(const json& entry) {
  // An empty object, or one carrying two tags, is not a value.
  if (!entry.is_object() || entry.size() != 1) return std::nullopt;
  const std::string& tag = entry.begin().key();
  const json& payload = entry.begin().value();

  if (tag == kStringTag) {
    if (!payload.is_string()) return std::nullopt;
    return DefaultsValue{payload.get<std::string>()};
  }
  if (tag == kIntegerTag) {
    const auto integer = integerFromPayload(payload);
    if (!integer) return std::nullopt;
    return DefaultsValue{*integer};
  }
  if (tag == kRealTag) {
    const auto real = realFromPayload(payload);
    if (!real) return std::nullopt;
    return DefaultsValue{*real};
  }
  if (tag == kBoolTag) {
    if (!payload.is_boolean()) return std::nullopt;
    return DefaultsValue{payload.get<bool>()};
  }
  if (tag == kDateTag) {
    if (!payload.is_string()) return std::nullopt;
    const auto date = parseDate(payload.get_ref<const std::string&>());
    if (!date) return std::nullopt;
    return DefaultsValue{*date};
  }
  if (tag == kArrayTag) {
    if (!payload.is_array()) return std::nullopt;
    DefaultsArray array;
    array.reserve(payload.size());
    for (const auto& element : payload) {
      auto value = fromJson(element);
      // One malformed element rejects the whole array, not just that element.
      if (!value) return std::nullopt;
      array.push_back(std::move(*value));
    }
    return DefaultsValue{std::move(array)};
  }
  if (tag == kDictionaryTag) {
    if (!payload.is_object()) return std::nullopt;
    DefaultsDictionary dictionary;
    // Members are decoded recursively; any malformed member makes the whole dictionary nullopt.
    for (const auto& [key, member] : payload.items()) {
      auto value = fromJson(member);
      if (!value) return std::nullopt;
      dictionary.emplace(key, std::move(*value));
    }
    return DefaultsValue{std::move(dictionary)};
  }
  return std::nullopt;
}

// Checks the tag layout directly on the JSON and copies each text, without building DefaultsValue
// members; any member not tagged "string", or whose payload is not text, rejects the whole entry.
std::optional<std::unordered_map<std::string, std::string>> stringDictionaryFromJson(const json& entry) {
  if (!entry.is_object() || entry.size() != 1 || entry.begin().key() != kDictionaryTag) return std::nullopt;
  const json& payload = entry.begin().value();
  if (!payload.is_object()) return std::nullopt;
  std::unordered_map<std::string, std::string> texts;
  texts.reserve(payload.size());
  for (const auto& [key, member] : payload.items()) {
    if (!member.is_object() || member.size() != 1 || member.begin().key() != kStringTag) return std::nullopt;
    const json& text = member.begin().value();
    if (!text.is_string()) return std::nullopt;
    texts.emplace(key, text.get_ref<const std::string&>());
  }
  return texts;
}

std::string formatDate(DefaultsDate date) {
  // Split with remainders rather than multiplying back: the earliest representable date would
  // overflow otherwise. Dates before 1970 round down to the previous second and day.
  const std::int64_t nanoseconds = date.time_since_epoch().count();
  std::int64_t seconds = nanoseconds / kNanosecondsPerSecond;
  std::int64_t fraction = nanoseconds % kNanosecondsPerSecond;
  // Division truncates toward zero, so negative remainders are moved into range: -1 ns gives
  // seconds 0 and fraction -1, which becomes seconds -1 and fraction 999999999. The day split
  // below then gives day -1 and second 86399, that is 1969-12-31T23:59:59.999999999Z.
  if (fraction < 0) {
    fraction += kNanosecondsPerSecond;
    --seconds;
  }
  std::int64_t days = seconds / kSecondsPerDay;
  std::int64_t secondOfDay = seconds % kSecondsPerDay;
  if (secondOfDay < 0) {
    secondOfDay += kSecondsPerDay;
    --days;
  }

  // sys_days turns the day count since 1970 into a civil year, month and day.
  const std::chrono::year_month_day day{std::chrono::sys_days{std::chrono::days{days}}};
  char text[64];
  // %09lld pads the fraction to nine digits, so 5 ns prints as .000000005.
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%09lldZ", static_cast<int>(day.year()),
                static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()),
                static_cast<int>(secondOfDay / 3600), static_cast<int>(secondOfDay / 60 % 60),
                static_cast<int>(secondOfDay % 60), static_cast<long long>(fraction));
  return text;
}

std::optional<DefaultsDate> parseDate(std::string_view text) {
  // YYYY-MM-DDTHH:MM:SS[.fraction]Z
  const auto wholeSeconds = parseTimestampSeconds(text);
  if (!wholeSeconds) return std::nullopt;

  // The whole-seconds part has a fixed length, so the optional fraction starts right after it.
  std::size_t position = kTimestampSecondsLength;
  std::int64_t fraction = 0;
  if (characterAt(text, position, '.')) {
    ++position;
    // find_first_not_of gives npos when the digits run to the end of the text; min turns that into
    // the text's size.
    const std::size_t end = std::min(text.find_first_not_of("0123456789", position), text.size());
    const std::size_t fractionDigits = end - position;
    // A dot with no digits, or more digits than nanoseconds need, is rejected.
    if (fractionDigits == 0 || fractionDigits > 9) return std::nullopt;
    fraction = *parseDecimalDigits(text, position, fractionDigits);
    // Scales the digits read to nanoseconds: ".5" reads as 5 and becomes 500000000.
    for (std::size_t digits = fractionDigits; digits < 9; ++digits) fraction *= 10;
    position = end;
  }
  // The text must end with exactly one 'Z' after the seconds or fraction.
  if (!characterAt(text, position, 'Z') || position + 1 != text.size()) return std::nullopt;

  const std::int64_t seconds = wholeSeconds->time_since_epoch().count();
  // Before 1970 the whole seconds alone may lie just beyond the earliest representable date while
  // the date itself does not, so count from the next second there.
  std::int64_t nanoseconds = 0;
  // For 1969-12-31T23:59:59.5Z, seconds is -1 and fraction is 500000000. The negative branch gives
  // 0 × 10^9 + (500000000 − 10^9) = -500000000 ns, the same result as -1 × 10^9 + 500000000.
  const bool overflow =
      seconds >= 0 ? __builtin_mul_overflow(seconds, kNanosecondsPerSecond, &nanoseconds) ||
                         __builtin_add_overflow(nanoseconds, fraction, &nanoseconds)
                   : __builtin_mul_overflow(seconds + 1, kNanosecondsPerSecond, &nanoseconds) ||
                         __builtin_add_overflow(nanoseconds, fraction - kNanosecondsPerSecond, &nanoseconds);
  if (overflow) return std::nullopt;
  return DefaultsDate{std::chrono::nanoseconds{nanoseconds}};
}

}  // namespace tessary::defaults
