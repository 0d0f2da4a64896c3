#include "api/me.h"

#include "api/json_fields.h"

namespace tessary::Api::Users::Models {

std::optional<std::int64_t> Me::assetStorageLimit() const {
  for (const auto& feature : enabledFeatures)
    if (feature.name == "asset_storage") return feature.limit;
  return std::nullopt;
}

void to_json(nlohmann::json& json, const Feature& feature) {
  json = nlohmann::json{{"name", feature.name}};
  Json::putIfPresent(json, "limit", feature.limit);
}

void from_json(const nlohmann::json& json, Feature& feature) {
  feature.name = Json::required<std::string>(json, "name");
  feature.limit = Json::optionalInt64(json, "limit");
}

void to_json(nlohmann::json& json, const Me& me) {
  json = nlohmann::json{{"userId", me.userId}, {"displayName", me.displayName}};
  Json::putIfPresent(json, "email", me.email);
  json["enabledFeatures"] = me.enabledFeatures;
}

void from_json(const nlohmann::json& json, Me& me) {
  me.userId = Json::required<std::string>(json, "userId");
  me.displayName = Json::required<std::string>(json, "displayName");
  me.email = Json::optional<std::string>(json, "email");
  me.enabledFeatures = Json::listWithoutNulls<Feature>(json, "enabledFeatures");
}

void to_json(nlohmann::json& json, const Counters& counters) {
  json = nlohmann::json{{"totalStorageInKb", counters.totalStorageInKb}};
}

void from_json(const nlohmann::json& json, Counters& counters) {
  counters.totalStorageInKb = Json::requiredInt64(json, "totalStorageInKb");
}

}  // namespace tessary::Api::Users::Models
