#include "api/projects.h"

#include "api/decoder.h"
#include "api/id_segment.h"

namespace tessary::Api::Projects {
namespace {

std::string projectUrl(const RequestCore& api, std::string_view projectId) {
  return api.baseUrl() + "/projects/" + idSegment(projectId);
}

}  // namespace

Models::ProjectList list(const RequestCore& api) {
  // Handed over: the body may be hundreds of megabytes.
  return decoder().decodeTaking<Models::ProjectList>(api.send(api.baseUrl() + "/projects", HttpMethod::get));
}

Models::Project create(const RequestCore& api, const Models::CreateProjectRequest& request) {
  return decoder().decode<Models::Project>(api.sendJson(api.baseUrl() + "/projects", HttpMethod::post, request));
}

Models::Project update(const RequestCore& api, std::string_view projectId,
                       const Models::UpdateProjectRequest& request) {
  return decoder().decode<Models::Project>(api.sendJson(projectUrl(api, projectId), HttpMethod::put, request));
}

void delete_(const RequestCore& api, std::string_view projectId) {
  api.send(projectUrl(api, projectId), HttpMethod::delete_);
}

}  // namespace tessary::Api::Projects
