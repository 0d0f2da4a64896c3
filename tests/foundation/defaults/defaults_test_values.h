#pragma once

#include <ostream>
#include <string>
#include <utility>

#include "foundation/defaults_json.h"
#include "foundation/defaults_suite.h"

namespace tessary::defaults {

// Shorthands that name the type a value is meant to have.
inline DefaultsValue text(std::string value) { return {std::move(value)}; }
inline DefaultsValue integer(std::int64_t value) { return {value}; }
inline DefaultsValue real(double value) { return {value}; }
inline DefaultsValue flag(bool value) { return {value}; }
inline DefaultsValue date(DefaultsDate value) { return {value}; }
inline DefaultsValue array(DefaultsArray value) { return {std::move(value)}; }
inline DefaultsValue dictionary(DefaultsDictionary value) { return {std::move(value)}; }

// Failure messages show values as the file holds them.
inline void PrintTo(const DefaultsValue& value, std::ostream* out) {
  *out << toJson(value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace tessary::defaults
