#include "api/json_fields.h"

#include <cmath>
#include <limits>

namespace tessary::Api::Json {

void requireObject(const nlohmann::json& value) {
  if (!value.is_object())
    throw nlohmann::json::type_error::create(302, std::string("type must be object, but is ") + value.type_name(),
                                             &value);
}

std::int64_t int64(const nlohmann::json& value) {
  using Limits = std::numeric_limits<std::int64_t>;
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number <= static_cast<std::uint64_t>(Limits::max())) return static_cast<std::int64_t>(number);
  } else if (value.is_number_float()) {
    // 3.0 is a whole number written with a fraction; 3.5 is not one.
    const double number = value.get<double>();
    if (std::trunc(number) == number && number >= -9223372036854775808.0 && number < 9223372036854775808.0)
      return static_cast<std::int64_t>(number);
  } else {
    throw nlohmann::json::type_error::create(
        302, std::string("type must be number, but is ") + value.type_name(), &value);
  }
  throw nlohmann::json::out_of_range::create(406, "number " + value.dump() + " is not a 64-bit integer",
                                             &value);
}

std::int64_t requiredInt64(const nlohmann::json& object, const char* key) { return int64(object.at(key)); }

std::optional<std::int64_t> optionalInt64(const nlohmann::json& object, const char* key) {
  requireObject(object);
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return std::nullopt;
  return int64(*found);
}

Date requiredDate(const nlohmann::json& object, const char* key) {
  const auto& value = object.at(key);
  const auto text = value.get<std::string>();
  if (const auto date = parseApiDate(text)) return *date;
  throw nlohmann::json::type_error::create(
      302, std::string("date under \"") + key + "\" must have the format " + kApiDateFormat + ", but is \"" +
               text + "\"",
      &value);
}

}  // namespace tessary::Api::Json
