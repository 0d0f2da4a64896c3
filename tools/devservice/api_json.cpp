#include "tools/devservice/api_json.h"

#include "tools/devservice/api_date.h"

namespace tessary::devservice {

std::string filePath(const std::string& fileKey) { return "/files/" + fileKey; }

nlohmann::json assetJson(const AssetRecord& asset, const std::string& baseUrl) {
  return {
      {"assetId", asset.assetId},
      {"originalHash", asset.originalHash},
      {"files", nlohmann::json::array({{{"type", "original"}, {"url", baseUrl + filePath(asset.fileKey)}}})},
      {"uploadDate", formatApiDate(asset.uploadDate)},
      {"currentVersion", asset.currentVersion},
      {"filepath", asset.filepath},
      {"tags", asset.tags},
  };
}

nlohmann::json assetListJson(const std::vector<AssetRecord>& assets, const std::string& baseUrl) {
  auto list = nlohmann::json::array();
  for (const auto& asset : assets) list.push_back(assetJson(asset, baseUrl));
  return {{"assets", list}};
}

namespace {

// A JSON string as the document's dump writes it (and fails on invalid UTF-8 as it does).
void appendString(std::string& out, const std::string& text) { out += nlohmann::json(text).dump(); }

}  // namespace

std::string assetListBody(const std::vector<AssetRecord>& assets, const std::string& baseUrl) {
  // The keys in the document's (sorted) order.
  std::string out = "{\"assets\":[";
  for (std::size_t index = 0; index < assets.size(); ++index) {
    const AssetRecord& asset = assets[index];
    if (index != 0) out += ',';
    out += "{\"assetId\":";
    appendString(out, asset.assetId);
    out += ",\"currentVersion\":" + std::to_string(asset.currentVersion) + ",\"filepath\":";
    appendString(out, asset.filepath);
    out += ",\"files\":[{\"type\":\"original\",\"url\":";
    appendString(out, baseUrl + filePath(asset.fileKey));
    out += "}],\"originalHash\":";
    appendString(out, asset.originalHash);
    out += ",\"tags\":[";
    for (std::size_t tag = 0; tag < asset.tags.size(); ++tag) {
      if (tag != 0) out += ',';
      appendString(out, asset.tags[tag]);
    }
    out += "],\"uploadDate\":";
    appendString(out, formatApiDate(asset.uploadDate));
    out += '}';
  }
  out += "]}";
  return out;
}

nlohmann::json projectJson(const ProjectRecord& project) {
  nlohmann::json json = {
      {"projectId", project.projectId},
      {"name", project.name},
      {"lastUpdateDate", formatApiDate(project.lastUpdateDate)},
      {"tags", project.tags},
      {"genres", project.genres},
      {"isClosed", project.isClosed},
  };
  if (project.userPermissions) {
    auto permissions = nlohmann::json::array();
    for (const auto& permission : *project.userPermissions) {
      permissions.push_back(permission ? nlohmann::json(*permission) : nlohmann::json(nullptr));
    }
    json["userPermissions"] = permissions;
  }
  return json;
}

nlohmann::json projectListJson(const std::vector<ProjectRecord>& projects) {
  auto list = nlohmann::json::array();
  for (const auto& project : projects) list.push_back(projectJson(project));
  return {{"projects", list}};
}

nlohmann::json meJson(const UserRecord& user) {
  auto features = nlohmann::json::array();
  for (const auto& feature : user.enabledFeatures) {
    nlohmann::json entry = {{"name", feature.name}};
    if (feature.limit) entry["limit"] = *feature.limit;
    features.push_back(entry);
  }
  nlohmann::json json = {
      {"userId", user.userId},
      {"displayName", user.displayName},
      {"enabledFeatures", features},
  };
  if (user.email) json["email"] = *user.email;
  return json;
}

nlohmann::json countersJson(std::uint64_t bytesInUse) {
  // Whole kilobytes, rounded up so that any stored byte shows.
  return {{"totalStorageInKb", static_cast<std::int64_t>((bytesInUse + 999) / 1000)}};
}

nlohmann::json supportJson(const SupportedVersions& versions) {
  nlohmann::json version = {{"oldestSupported", versions.oldestSupported}};
  if (versions.latestReleased) version["latestReleased"] = *versions.latestReleased;
  return {{"version", version}};
}

}  // namespace tessary::devservice
