#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace tessary::Api::Projects::Models {

// Creates a project; always carries "name".
struct CreateProjectRequest {
  std::string name;
};

// Renames a project; without a name it is the empty JSON object.
struct UpdateProjectRequest {
  std::optional<std::string> name;
};

void to_json(nlohmann::json& json, const CreateProjectRequest& request);
void from_json(const nlohmann::json& json, CreateProjectRequest& request);
void to_json(nlohmann::json& json, const UpdateProjectRequest& request);
void from_json(const nlohmann::json& json, UpdateProjectRequest& request);

}  // namespace tessary::Api::Projects::Models
