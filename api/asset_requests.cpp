#include "api/asset_requests.h"

#include "api/json_fields.h"

namespace tessary::Api::Assets::Models {

std::vector<MultipartField> CreateAssetRequest::multipartFields() const {
  std::vector<MultipartField> fields{{"file", file.formDataPart()}};
  if (filepath) fields.push_back({"filepath", std::string_view(*filepath)});
  return fields;
}

std::vector<MultipartField> CreateVersionRequest::multipartFields() const {
  return {{"file", file.formDataPart()}};
}

void to_json(nlohmann::json& json, const CreateAssetRequest& request) {
  json = nlohmann::json{{"file", request.file}};
  Json::putIfPresent(json, "filepath", request.filepath);
}

void from_json(const nlohmann::json& json, CreateAssetRequest& request) {
  request.file = Json::required<MultipartFile>(json, "file");
  request.filepath = Json::optional<std::string>(json, "filepath");
}

void to_json(nlohmann::json& json, const UpdateAssetRequest& request) {
  json = nlohmann::json::object();
  Json::putIfPresent(json, "filepath", request.filepath);
}

void from_json(const nlohmann::json& json, UpdateAssetRequest& request) {
  request.filepath = Json::optional<std::string>(json, "filepath");
}

void to_json(nlohmann::json& json, const CreateVersionRequest& request) {
  json = nlohmann::json{{"file", request.file}};
}

void from_json(const nlohmann::json& json, CreateVersionRequest& request) {
  request.file = Json::required<MultipartFile>(json, "file");
}

}  // namespace tessary::Api::Assets::Models
