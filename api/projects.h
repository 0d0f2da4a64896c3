#pragma once

#include <string_view>

#include "api/project.h"
#include "api/project_requests.h"
#include "api/request_core.h"

// The signed-in user's projects.
namespace tessary::Api::Projects {

// GET /projects.
Models::ProjectList list(const RequestCore& api);
// POST /projects, JSON.
Models::Project create(const RequestCore& api, const Models::CreateProjectRequest& request);
// PUT /projects/{projectId}, JSON.
Models::Project update(const RequestCore& api, std::string_view projectId,
                       const Models::UpdateProjectRequest& request);
// DELETE /projects/{projectId}; the answer's body is not read.
void delete_(const RequestCore& api, std::string_view projectId);

}  // namespace tessary::Api::Projects
