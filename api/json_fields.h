#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/api_date.h"
#include "foundation/list_by_removing_null_items.h"

// Reading and writing the fields of the API's JSON models. Every failure is a nlohmann::json
// exception: a missing key, a value of another type, or a date in another format.
namespace tessary::Api::Json {

// The value under `key`, which must be present and not null.
template <typename Value>
Value required(const nlohmann::json& object, const char* key) {
  return object.at(key).get<Value>();
}

// Fails unless `value` is a JSON object.
void requireObject(const nlohmann::json& value);

// No value when `key` is missing or null.
template <typename Value>
std::optional<Value> optional(const nlohmann::json& object, const char* key) {
  requireObject(object);
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return std::nullopt;
  return found->get<Value>();
}

// A required array whose null items are dropped.
template <typename Element>
std::vector<Element> listWithoutNulls(const nlohmann::json& object, const char* key) {
  return object.at(key).get<ListByRemovingNullItems<Element>>().elements;
}

// A whole number that fits in 64 bits; a fractional number fails.
std::int64_t int64(const nlohmann::json& value);
std::int64_t requiredInt64(const nlohmann::json& object, const char* key);
std::optional<std::int64_t> optionalInt64(const nlohmann::json& object, const char* key);

// A date text in the API's format.
Date requiredDate(const nlohmann::json& object, const char* key);

// Sets `key` only when `value` is present, so that an absent value leaves the key out.
template <typename Value>
void putIfPresent(nlohmann::json& object, const char* key, const std::optional<Value>& value) {
  if (value) object[key] = *value;
}

}  // namespace tessary::Api::Json
