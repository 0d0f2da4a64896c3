#include "api/asset.h"

#include "api/asset_list_reader.h"
#include "api/json_fields.h"
#include "api/safe_relative_path.h"

namespace tessary::Api::Assets::Models {

std::optional<std::string> Asset::originalFileUrl() const {
  for (const auto& file : files)
    if (file.type == "original") return file.url;
  return std::nullopt;
}

std::optional<std::string> Asset::originalSha256() const {
  static constexpr std::size_t kDigits = 64;
  if (originalHash.size() != kDigits) return std::nullopt;
  std::string digest;
  digest.reserve(kDigits);
  for (const char c : originalHash) {
    if (c >= '0' && c <= '9') {
      digest.push_back(c);
    } else if ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) {
      digest.push_back(static_cast<char>(c | 0x20));
    } else {
      return std::nullopt;
    }
  }
  return digest;
}

std::string Asset::rootRelativePath(const Projects::Models::Project* project) const {
  if (project == nullptr) return filepath;
  return project->name + "/" + filepath;
}

std::string Asset::checkedRootRelativePath(const Projects::Models::Project* project) const {
  const std::string path = rootRelativePath(project);
  const bool safe = project == nullptr
                        ? isSafePathComponent(filepath)
                        : isSafePathComponent(project->name) && isSafeRelativePath(filepath);
  if (!safe) throw UnsafePathError(path);
  return path;
}

void to_json(nlohmann::json& json, const Asset::File& file) {
  json = nlohmann::json{{"type", file.type}, {"url", file.url}};
}

void from_json(const nlohmann::json& json, Asset::File& file) {
  file.type = Json::required<std::string>(json, "type");
  file.url = Json::required<std::string>(json, "url");
}

void to_json(nlohmann::json& json, const Asset& asset) {
  json = nlohmann::json{{"assetId", asset.assetId},
                        {"originalHash", asset.originalHash},
                        {"files", asset.files},
                        {"uploadDate", formatApiDate(asset.uploadDate)},
                        {"currentVersion", asset.currentVersion},
                        {"filepath", asset.filepath},
                        {"tags", asset.tags}};
}

void from_json(const nlohmann::json& json, Asset& asset) {
  asset.assetId = Json::required<std::string>(json, "assetId");
  asset.originalHash = Json::required<std::string>(json, "originalHash");
  asset.files = Json::listWithoutNulls<Asset::File>(json, "files");
  asset.uploadDate = Json::requiredDate(json, "uploadDate");
  asset.currentVersion = Json::requiredInt64(json, "currentVersion");
  asset.filepath = Json::required<std::string>(json, "filepath");
  asset.tags = Json::listWithoutNulls<std::string>(json, "tags");
}

void to_json(nlohmann::json& json, const AssetList& list) { json = nlohmann::json{{"assets", list.assets}}; }

void from_json(const nlohmann::json& json, AssetList& list) {
  list = {};
  for (auto& asset : Json::listWithoutNulls<Asset>(json, "assets")) {
    if (fitsFileSystemLimits(asset.filepath)) {
      list.assets.push_back(std::move(asset));
    } else {
      list.refused.push_back(RefusedItem::of(asset.assetId, asset.filepath));
    }
  }
}

AssetList readStreamed(std::string_view body, std::type_identity<AssetList>) { return readAssetList(body); }

AssetList readStreamed(std::string&& body, std::type_identity<AssetList>) { return readTakenAssetList(std::move(body)); }

}  // namespace tessary::Api::Assets::Models
