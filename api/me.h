#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tessary::Api::Users::Models {

// One feature of the user's plan, such as "asset_storage" with its limit.
struct Feature {
  std::string name;
  std::optional<std::int64_t> limit;

  bool operator==(const Feature&) const = default;
};

// The signed-in user's profile.
struct Me {
  std::string userId;
  std::string displayName;
  std::optional<std::string> email;
  std::vector<Feature> enabledFeatures;

  // The limit of the first feature named exactly "asset_storage", in units of 10^9 bytes; absent
  // when there is no such feature or that first one has no limit.
  std::optional<std::int64_t> assetStorageLimit() const;

  bool operator==(const Me&) const = default;
};

// The storage the user's assets take.
struct Counters {
  // In units of 1000 bytes.
  std::int64_t totalStorageInKb = 0;

  bool operator==(const Counters&) const = default;
};

// Optional values (e-mail, limit) are absent when missing or null and left out when written;
// "enabledFeatures" drops null items.
void to_json(nlohmann::json& json, const Feature& feature);
void from_json(const nlohmann::json& json, Feature& feature);
void to_json(nlohmann::json& json, const Me& me);
void from_json(const nlohmann::json& json, Me& me);
void to_json(nlohmann::json& json, const Counters& counters);
void from_json(const nlohmann::json& json, Counters& counters);

}  // namespace tessary::Api::Users::Models
