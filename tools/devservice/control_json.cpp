#include "tools/devservice/control_json.h"

namespace tessary::devservice {
namespace {

template <typename Value>
Value valueOr(const nlohmann::json& json, const char* key, Value fallback) {
  if (!json.contains(key) || json[key].is_null()) return fallback;
  return json[key].get<Value>();
}

std::optional<std::string> optionalText(const nlohmann::json& json, const char* key) {
  if (!json.contains(key) || json[key].is_null()) return std::nullopt;
  return json[key].get<std::string>();
}

}  // namespace

UserSeed userSeedFromJson(const nlohmann::json& json) {
  UserSeed user;
  user.userId = json.at("userId").get<std::string>();
  user.displayName = valueOr<std::string>(json, "displayName", user.userId);
  user.email = optionalText(json, "email");
  for (const auto& feature : valueOr(json, "enabledFeatures", nlohmann::json::array())) {
    std::optional<std::int64_t> limit;
    if (feature.contains("limit") && !feature["limit"].is_null()) {
      limit = feature["limit"].get<std::int64_t>();
    }
    user.enabledFeatures.push_back({feature.at("name").get<std::string>(), limit});
  }
  user.tokens = valueOr(json, "tokens", std::vector<std::string>{});
  return user;
}

UserPermissions userPermissionsFromJson(const nlohmann::json& json) {
  if (!json.contains("userPermissions") || json["userPermissions"].is_null()) return std::nullopt;
  std::vector<std::optional<std::string>> permissions;
  for (const auto& item : json["userPermissions"]) {
    permissions.push_back(item.is_null() ? std::nullopt
                                         : std::optional<std::string>(item.get<std::string>()));
  }
  return permissions;
}

ProjectSeed projectSeedFromJson(const nlohmann::json& json) {
  ProjectSeed project;
  project.ownerId = json.at("ownerId").get<std::string>();
  project.projectId = valueOr<std::string>(json, "projectId", "");
  project.name = json.at("name").get<std::string>();
  project.userPermissions = userPermissionsFromJson(json);
  project.isClosed = valueOr(json, "isClosed", false);
  project.tags = valueOr(json, "tags", std::vector<std::string>{});
  project.genres = valueOr(json, "genres", std::vector<std::string>{});
  return project;
}

AssetSeed assetSeedFromJson(const nlohmann::json& json) {
  AssetSeed asset;
  asset.ownerId = json.at("ownerId").get<std::string>();
  asset.projectId = valueOr<std::string>(json, "projectId", "");
  asset.assetId = valueOr<std::string>(json, "assetId", "");
  asset.filepath = json.at("filepath").get<std::string>();
  asset.content = valueOr<std::string>(json, "content", "");
  asset.currentVersion = valueOr<std::int64_t>(json, "currentVersion", 1);
  asset.tags = valueOr(json, "tags", std::vector<std::string>{});
  return asset;
}

Route routeFromJson(const nlohmann::json& json) {
  return {valueOr<std::string>(json, "method", ""), json.at("path").get<std::string>()};
}

nlohmann::json loggedRequestJson(const LoggedRequest& request) {
  auto headers = nlohmann::json::array();
  for (const auto& [name, value] : request.headers) headers.push_back({name, value});
  auto parts = nlohmann::json::array();
  for (const auto& part : request.parts) {
    parts.push_back({{"name", part.name},
                     {"filename", part.filename},
                     {"contentType", part.contentType},
                     {"size", part.size},
                     {"text", part.text}});
  }
  return {{"method", request.method},   {"target", request.target},
          {"headers", headers},         {"bodySize", request.bodySize},
          {"bodyExcerpt", request.bodyExcerpt}, {"parts", parts}};
}

}  // namespace tessary::devservice
