#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace tessary::Api::NativeSupport::Models {

// The app versions the service supports.
struct Version {
  std::string oldestSupported;
  std::optional<std::string> latestReleased;

  bool operator==(const Version&) const = default;
};

struct Support {
  Version version;

  bool operator==(const Support&) const = default;
};

// "latestReleased" is absent when missing or null and left out when written.
void to_json(nlohmann::json& json, const Version& version);
void from_json(const nlohmann::json& json, Version& version);
void to_json(nlohmann::json& json, const Support& support);
void from_json(const nlohmann::json& json, Support& support);

}  // namespace tessary::Api::NativeSupport::Models
