#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <type_traits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/api_date.h"
#include "api/refused_item.h"

namespace tessary::Api::Projects::Models {

// One project as the service returns it, with the signed-in user's permissions on it.
struct Project {
  std::string projectId;
  std::string name;
  Date lastUpdateDate;
  // Absent when the service sends none (the key missing or null); an item may be null.
  std::optional<std::vector<std::optional<std::string>>> userPermissions;
  std::vector<std::string> tags;
  std::vector<std::string> genres;
  bool isClosed = false;

  // What the user may do in a project that carries no permissions.
  static const std::array<const char*, 18>& defaultUserPermissions();

  // The permissions, or the defaults when there are none, without null items, joined with ",".
  std::string joinedUserPermissions() const;

  bool operator==(const Project&) const = default;
};

// The body of the project list endpoint.
struct ProjectList {
  std::vector<Project> projects;
  // The projects left out because their name is longer than a file system takes for one folder
  // (kMaxNameBytes), in the list's order; a project that does not fit the model still fails the list.
  std::vector<RefusedItem> refused;

  bool operator==(const ProjectList&) const = default;
};

// Every key but "userPermissions" is required; "tags", "genres" and "projects" drop null items.
// Written back, "userPermissions" appears only when present.
void to_json(nlohmann::json& json, const Project& project);
void from_json(const nlohmann::json& json, Project& project);
void to_json(nlohmann::json& json, const ProjectList& list);
void from_json(const nlohmann::json& json, ProjectList& list);

// The decoder reads a project list with this instead of from_json: the same result, without holding
// nlohmann's whole document (project_list_reader.h).
ProjectList readStreamed(std::string_view body, std::type_identity<ProjectList>);
ProjectList readStreamed(std::string&& body, std::type_identity<ProjectList>);

}  // namespace tessary::Api::Projects::Models
