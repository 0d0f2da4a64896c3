#include "api/support.h"

#include "api/json_fields.h"

namespace tessary::Api::NativeSupport::Models {

void to_json(nlohmann::json& json, const Version& version) {
  json = nlohmann::json{{"oldestSupported", version.oldestSupported}};
  Json::putIfPresent(json, "latestReleased", version.latestReleased);
}

void from_json(const nlohmann::json& json, Version& version) {
  version.oldestSupported = Json::required<std::string>(json, "oldestSupported");
  version.latestReleased = Json::optional<std::string>(json, "latestReleased");
}

void to_json(nlohmann::json& json, const Support& support) { json = nlohmann::json{{"version", support.version}}; }

void from_json(const nlohmann::json& json, Support& support) {
  support.version = Json::required<Version>(json, "version");
}

}  // namespace tessary::Api::NativeSupport::Models
