#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "store/managed_object_id.h"

namespace tessary::store {

// One value of a dictionary-result fetch, typed as SQLite stored it (SQLite does not enforce column
// types, so a text attribute may come back as a number).
// A date attribute comes back as a time point.
using FetchValue = std::variant<std::int64_t, double, std::string, std::vector<std::uint8_t>,
                                std::chrono::system_clock::time_point, ManagedObjectId>;

// One row of a dictionary-result fetch: "objectId" maps to the row's id and each attribute with a
// value to that value; an attribute without value has no key.
struct FetchResult {
  std::map<std::string, FetchValue> values;

  template <typename T>
  std::optional<T> get(const std::string& key) const {
    auto found = values.find(key);
    if (found == values.end()) return std::nullopt;
    if (const T* value = std::get_if<T>(&found->second)) return *value;
    return std::nullopt;
  }
};

}  // namespace tessary::store
