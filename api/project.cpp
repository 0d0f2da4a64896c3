#include "api/project.h"

#include "api/json_fields.h"
#include "api/project_list_reader.h"
#include "api/safe_relative_path.h"

namespace tessary::Api::Projects::Models {
namespace {

using Permissions = std::vector<std::optional<std::string>>;

// Each item is a text or null; any other item fails the project.
Permissions readPermissions(const nlohmann::json& array) {
  if (!array.is_array())
    throw nlohmann::json::type_error::create(302, std::string("type must be array, but is ") + array.type_name(),
                                             &array);
  Permissions permissions;
  permissions.reserve(array.size());
  for (const auto& item : array)
    permissions.push_back(item.is_null() ? std::nullopt : std::optional(item.get<std::string>()));
  return permissions;
}

}  // namespace

const std::array<const char*, 18>& Project::defaultUserPermissions() {
  static constexpr std::array<const char*, 18> kDefaults = {
      "assets.view",    "tasks.view",         "metadata.view",   "contracts.viewsigned", "assets.create",
      "assets.edit",    "assets.delete",      "tasks.create",    "tasks.edit",           "tasks.delete",
      "comments.resolve", "collaborators.manage", "settings.edit", "splits.edit",        "metadata.edit",
      "splits.viewall", "contracts.edit",     "project.delete",
  };
  return kDefaults;
}

std::string Project::joinedUserPermissions() const {
  std::vector<std::string> names;
  if (userPermissions) {
    for (const auto& permission : *userPermissions)
      if (permission) names.push_back(*permission);
  } else {
    names.assign(defaultUserPermissions().begin(), defaultUserPermissions().end());
  }
  std::string joined;
  for (std::size_t i = 0; i < names.size(); ++i) joined += (i == 0 ? "" : ",") + names[i];
  return joined;
}

void to_json(nlohmann::json& json, const Project& project) {
  json = nlohmann::json{{"projectId", project.projectId},
                        {"name", project.name},
                        {"lastUpdateDate", formatApiDate(project.lastUpdateDate)}};
  if (project.userPermissions) {
    auto& permissions = json["userPermissions"] = nlohmann::json::array();
    for (const auto& permission : *project.userPermissions)
      permissions.push_back(permission ? nlohmann::json(*permission) : nlohmann::json(nullptr));
  }
  json["tags"] = project.tags;
  json["genres"] = project.genres;
  json["isClosed"] = project.isClosed;
}

void from_json(const nlohmann::json& json, Project& project) {
  project.projectId = Json::required<std::string>(json, "projectId");
  project.name = Json::required<std::string>(json, "name");
  project.lastUpdateDate = Json::requiredDate(json, "lastUpdateDate");
  project.userPermissions.reset();
  if (const auto found = json.find("userPermissions"); found != json.end() && !found->is_null())
    project.userPermissions = readPermissions(*found);
  project.tags = Json::listWithoutNulls<std::string>(json, "tags");
  project.genres = Json::listWithoutNulls<std::string>(json, "genres");
  project.isClosed = Json::required<bool>(json, "isClosed");
}

void to_json(nlohmann::json& json, const ProjectList& list) { json = nlohmann::json{{"projects", list.projects}}; }

void from_json(const nlohmann::json& json, ProjectList& list) {
  list = {};
  for (auto& project : Json::listWithoutNulls<Project>(json, "projects")) {
    // A project's name is one folder's name: a "/" in it is mapped, not a separator.
    if (project.name.size() <= kMaxNameBytes) {
      list.projects.push_back(std::move(project));
    } else {
      list.refused.push_back(RefusedItem::of(project.projectId, project.name));
    }
  }
}

ProjectList readStreamed(std::string_view body, std::type_identity<ProjectList>) { return readProjectList(body); }

ProjectList readStreamed(std::string&& body, std::type_identity<ProjectList>) {
  return readTakenProjectList(std::move(body));
}

}  // namespace tessary::Api::Projects::Models
