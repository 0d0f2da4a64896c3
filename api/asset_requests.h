#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/multipart_encoder.h"
#include "api/multipart_file.h"

namespace tessary::Api::Assets::Models {

// Uploads a new asset: the "file" part, then a "filepath" text part when a path is given.
struct CreateAssetRequest {
  MultipartFile file;
  std::optional<std::string> filepath;

  // Views of this request's bytes; it must outlive the fields.
  std::vector<MultipartField> multipartFields() const;
};

// Renames or moves an asset; without a path it is the empty JSON object.
struct UpdateAssetRequest {
  std::optional<std::string> filepath;
};

// Uploads a new version of an asset: the "file" part alone.
struct CreateVersionRequest {
  MultipartFile file;

  std::vector<MultipartField> multipartFields() const;
};

// "filepath" is left out when absent and read back as absent when missing or null.
void to_json(nlohmann::json& json, const CreateAssetRequest& request);
void from_json(const nlohmann::json& json, CreateAssetRequest& request);
void to_json(nlohmann::json& json, const UpdateAssetRequest& request);
void from_json(const nlohmann::json& json, UpdateAssetRequest& request);
void to_json(nlohmann::json& json, const CreateVersionRequest& request);
void from_json(const nlohmann::json& json, CreateVersionRequest& request);

}  // namespace tessary::Api::Assets::Models
