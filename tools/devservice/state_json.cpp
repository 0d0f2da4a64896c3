#include "tools/devservice/state_json.h"

#include <stdexcept>

namespace tessary::devservice {
namespace {

using Json = nlohmann::json;

std::int64_t nanoseconds(TimePoint time) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
}

TimePoint timeFrom(const Json& value) {
  return TimePoint(std::chrono::duration_cast<TimePoint::duration>(std::chrono::nanoseconds(value.get<std::int64_t>())));
}

template <typename T>
Json optionalJson(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

template <typename T>
std::optional<T> optionalFrom(const Json& value) {
  if (value.is_null()) return std::nullopt;
  return value.get<T>();
}

Json userJson(const UserRecord& user) {
  Json features = Json::array();
  for (const auto& feature : user.enabledFeatures) {
    features.push_back({{"name", feature.name}, {"limit", optionalJson(feature.limit)}});
  }
  return {{"userId", user.userId},
          {"displayName", user.displayName},
          {"email", optionalJson(user.email)},
          {"enabledFeatures", features},
          {"storageLimitBytes", optionalJson(user.storageLimitBytes)}};
}

UserRecord userFrom(const Json& json) {
  UserRecord user{json.at("userId").get<std::string>(), json.at("displayName").get<std::string>(),
                  optionalFrom<std::string>(json.at("email")), {},
                  optionalFrom<std::uint64_t>(json.at("storageLimitBytes"))};
  for (const auto& feature : json.at("enabledFeatures")) {
    user.enabledFeatures.push_back(
        {feature.at("name").get<std::string>(), optionalFrom<std::int64_t>(feature.at("limit"))});
  }
  return user;
}

Json permissionsJson(const UserPermissions& permissions) {
  if (!permissions) return nullptr;
  Json list = Json::array();
  for (const auto& permission : *permissions) list.push_back(optionalJson(permission));
  return list;
}

UserPermissions permissionsFrom(const Json& json) {
  if (json.is_null()) return std::nullopt;
  std::vector<std::optional<std::string>> list;
  for (const auto& permission : json.get_ref<const Json::array_t&>()) {
    list.push_back(optionalFrom<std::string>(permission));
  }
  return list;
}

Json projectJson(const ProjectRecord& project) {
  return {{"projectId", project.projectId},
          {"ownerId", project.ownerId},
          {"name", project.name},
          {"lastUpdateDate", nanoseconds(project.lastUpdateDate)},
          {"userPermissions", permissionsJson(project.userPermissions)},
          {"isClosed", project.isClosed},
          {"tags", project.tags},
          {"genres", project.genres}};
}

ProjectRecord projectFrom(const Json& json) {
  return {json.at("projectId").get<std::string>(),
          json.at("ownerId").get<std::string>(),
          json.at("name").get<std::string>(),
          timeFrom(json.at("lastUpdateDate")),
          permissionsFrom(json.at("userPermissions")),
          json.at("isClosed").get<bool>(),
          json.at("tags").get<std::vector<std::string>>(),
          json.at("genres").get<std::vector<std::string>>()};
}

Json assetJson(const AssetRecord& asset) {
  return {{"assetId", asset.assetId},
          {"ownerId", asset.ownerId},
          {"projectId", asset.projectId},
          {"filepath", asset.filepath},
          {"fileKey", asset.fileKey},
          {"size", asset.size},
          {"originalHash", asset.originalHash},
          {"uploadDate", nanoseconds(asset.uploadDate)},
          {"currentVersion", asset.currentVersion},
          {"tags", asset.tags}};
}

AssetRecord assetFrom(const Json& json) {
  AssetRecord asset;
  asset.assetId = json.at("assetId").get<std::string>();
  asset.ownerId = json.at("ownerId").get<std::string>();
  asset.projectId = json.at("projectId").get<std::string>();
  asset.filepath = json.at("filepath").get<std::string>();
  asset.fileKey = json.at("fileKey").get<std::string>();
  asset.size = json.at("size").get<std::uint64_t>();
  asset.originalHash = json.at("originalHash").get<std::string>();
  asset.uploadDate = timeFrom(json.at("uploadDate"));
  asset.currentVersion = json.at("currentVersion").get<std::int64_t>();
  asset.tags = json.at("tags").get<std::vector<std::string>>();
  return asset;
}

}  // namespace

nlohmann::json stateJson(const StateSnapshot& snapshot) {
  Json users = Json::array();
  for (const auto& user : snapshot.users) users.push_back(userJson(user));
  Json tokens = Json::array();
  for (const auto& [token, userId] : snapshot.tokens) tokens.push_back({{"token", token}, {"userId", userId}});
  Json grants = Json::array();
  for (const auto& [token, grant] : snapshot.refreshGrants) {
    grants.push_back({{"refreshToken", token}, {"userId", grant.userId}, {"clientId", grant.clientId},
                      {"scope", grant.scope}});
  }
  Json projects = Json::array();
  for (const auto& project : snapshot.projects) projects.push_back(projectJson(project));
  Json assets = Json::array();
  for (const auto& asset : snapshot.assets) assets.push_back(assetJson(asset));
  return {{"format", kStateFormat},     {"users", users},   {"tokens", tokens},
          {"refreshGrants", grants},    {"projects", projects}, {"assets", assets},
          {"projectCounter", snapshot.projectCounter}, {"assetCounter", snapshot.assetCounter}};
}

StateSnapshot stateFromJson(const nlohmann::json& json) {
  if (!json.is_object() || !json.contains("format") || !json.at("format").is_number_integer()) {
    throw std::runtime_error("it names no format");
  }
  const auto format = json.at("format").get<std::int64_t>();
  if (format > kStateFormat) {
    throw std::runtime_error("its format " + std::to_string(format) + " is newer than this program's (" +
                             std::to_string(kStateFormat) + ")");
  }
  if (format != kStateFormat) throw std::runtime_error("its format " + std::to_string(format) + " is unknown");
  try {
    StateSnapshot snapshot;
    for (const auto& user : json.at("users")) snapshot.users.push_back(userFrom(user));
    for (const auto& token : json.at("tokens")) {
      snapshot.tokens.emplace_back(token.at("token").get<std::string>(), token.at("userId").get<std::string>());
    }
    for (const auto& grant : json.at("refreshGrants")) {
      snapshot.refreshGrants.emplace_back(
          grant.at("refreshToken").get<std::string>(),
          RefreshGrantRecord{grant.at("userId").get<std::string>(), grant.at("clientId").get<std::string>(),
                             grant.at("scope").get<std::string>()});
    }
    for (const auto& project : json.at("projects")) snapshot.projects.push_back(projectFrom(project));
    for (const auto& asset : json.at("assets")) snapshot.assets.push_back(assetFrom(asset));
    snapshot.projectCounter = json.at("projectCounter").get<std::uint64_t>();
    snapshot.assetCounter = json.at("assetCounter").get<std::uint64_t>();
    return snapshot;
  } catch (const nlohmann::json::exception& failure) {
    throw std::runtime_error(std::string("a record is damaged: ") + failure.what());
  }
}

}  // namespace tessary::devservice
