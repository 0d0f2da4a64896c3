#include "api/project_requests.h"

#include "api/json_fields.h"

namespace tessary::Api::Projects::Models {

void to_json(nlohmann::json& json, const CreateProjectRequest& request) {
  json = nlohmann::json{{"name", request.name}};
}

void from_json(const nlohmann::json& json, CreateProjectRequest& request) {
  request.name = Json::required<std::string>(json, "name");
}

void to_json(nlohmann::json& json, const UpdateProjectRequest& request) {
  json = nlohmann::json::object();
  Json::putIfPresent(json, "name", request.name);
}

void from_json(const nlohmann::json& json, UpdateProjectRequest& request) {
  request.name = Json::optional<std::string>(json, "name");
}

}  // namespace tessary::Api::Projects::Models
