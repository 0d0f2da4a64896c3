#include "tools/devservice/api_router.h"

#include <optional>
#include <utility>

#include "tools/devservice/api_json.h"
#include "tools/devservice/service_error.h"

namespace tessary::devservice {
namespace {

Answer json(const nlohmann::json& body, int status = 200) { return {status, body.dump()}; }

Answer error(int status, const std::string& message) {
  return json({{"error", message}}, status);
}

Answer noContent() { return {204, "", "application/json"}; }

Answer methodNotAllowed() { return error(405, "method not allowed"); }

// The user a request's "Authorization: Bearer <token>" stands for.
std::optional<std::string> bearerUser(const httplib::Request& request, const ServiceState& state) {
  static constexpr std::string_view kScheme = "Bearer ";
  const std::string authorization = request.get_header_value("Authorization");
  if (!authorization.starts_with(kScheme)) return std::nullopt;
  return state.userForToken(authorization.substr(kScheme.size()));
}

// A JSON object body; an optional text field of it that may also be null.
nlohmann::json objectBody(const httplib::Request& request) {
  auto body = nlohmann::json::parse(request.body, nullptr, false);
  if (!body.is_object()) throw ServiceError(400, "the body is not a JSON object");
  return body;
}

std::optional<std::string> optionalText(const nlohmann::json& body, const char* key) {
  if (!body.contains(key) || body[key].is_null()) return std::nullopt;
  if (!body[key].is_string()) throw ServiceError(400, std::string(key) + " is not text");
  return body[key].get<std::string>();
}

// The uploaded file of a multipart body, and the "filepath" field when it has one.
struct Upload {
  const ReceivedPart& file;
  std::optional<std::string> filepath;
};

Upload multipartUpload(const httplib::Request& request, const ReceivedParts& parts) {
  const auto file = parts.find("file");
  if (!request.is_multipart_form_data() || file == parts.end()) {
    throw ServiceError(400, "a multipart body with a part \"file\" is required");
  }
  Upload upload{file->second, std::nullopt};
  if (const auto filepath = parts.find("filepath"); filepath != parts.end()) {
    upload.filepath = filepath->second.content();
  }
  return upload;
}

// The uploaded bytes as a stored file: a part with a file name arrived as one already.
std::shared_ptr<const StoredFile> storedContent(ServiceState& state, const ReceivedPart& part) {
  return part.file ? part.file : state.store(part.text);
}

}  // namespace

ApiRouter::ApiRouter(ServiceState& state, std::function<std::string()> baseUrl)
    : state_(state), baseUrl_(std::move(baseUrl)) {}

Answer ApiRouter::handle(const httplib::Request& request, const ReceivedParts& parts,
                         const RequestTarget& target) const {
  const auto& segments = target.segments;
  try {
    if (segments.size() == 2 && segments[0] == "native-support" && segments[1] == "macos") {
      if (request.method != "GET") return methodNotAllowed();
      return json(supportJson(state_.supportedVersions()));
    }
    if (segments.size() == 2 && segments[0] == "files") {
      if (request.method != "GET") return methodNotAllowed();
      return handleFile(segments[1]);
    }
    if (!segments.empty() && segments[0] == kVersion) {
      return handleVersioned(request, parts, {segments.begin() + 1, segments.end()});
    }
    return error(404, "no such route");
  } catch (const ServiceError& failure) {
    return error(failure.status(), failure.what());
  }
}

Answer ApiRouter::handleVersioned(const httplib::Request& request, const ReceivedParts& parts,
                                  const std::vector<std::string>& route) const {
  const auto userId = bearerUser(request, state_);
  if (!userId) return error(401, "a valid bearer token is required");
  const std::string& method = request.method;

  if (!route.empty() && route[0] == "assets") {
    return handleAssets(request, parts, *userId, "", {route.begin() + 1, route.end()});
  }
  if (!route.empty() && route[0] == "projects") {
    return handleProjects(request, parts, *userId, {route.begin() + 1, route.end()});
  }
  if (route.size() == 2 && route[0] == "users" && route[1] == "me") {
    if (method != "GET") return methodNotAllowed();
    return json(meJson(state_.me(*userId)));
  }
  if (route.size() == 2 && route[0] == "users" && route[1] == "me:counters") {
    if (method != "GET") return methodNotAllowed();
    return json(countersJson(state_.storageInUse(*userId)));
  }
  return error(404, "no such route");
}

// `rest` follows ".../assets": empty, {assetId} or {assetId, "versions"}.
Answer ApiRouter::handleAssets(const httplib::Request& request, const ReceivedParts& parts,
                               const std::string& userId, const std::string& projectId,
                               const std::vector<std::string>& rest) const {
  const std::string& method = request.method;
  const std::string baseUrl = baseUrl_();
  if (rest.empty()) {
    if (method == "GET") return {200, assetListBody(state_.listAssets(userId, projectId), baseUrl)};
    if (method != "POST") return methodNotAllowed();
    const Upload upload = multipartUpload(request, parts);
    // Without a "filepath" field the asset is named after the uploaded file.
    const std::string filepath = upload.filepath.value_or(upload.file.filename);
    if (filepath.empty()) throw ServiceError(400, "the asset needs a file path");
    return json(assetJson(
        state_.createAsset(userId, projectId, filepath, storedContent(state_, upload.file)), baseUrl));
  }
  const std::string& assetId = rest[0];
  if (assetId.empty()) return error(404, "no such asset");
  if (rest.size() == 1) {
    if (method == "PUT") {
      const auto filepath = optionalText(objectBody(request), "filepath");
      if (filepath && filepath->empty()) throw ServiceError(400, "the file path is empty");
      return json(assetJson(state_.updateAsset(userId, projectId, assetId, filepath), baseUrl));
    }
    if (method == "DELETE") {
      state_.deleteAsset(userId, projectId, assetId);
      return noContent();
    }
    return methodNotAllowed();
  }
  if (rest.size() == 2 && rest[1] == "versions") {
    if (method != "POST") return methodNotAllowed();
    const Upload upload = multipartUpload(request, parts);
    return json(assetJson(
        state_.createVersion(userId, projectId, assetId, storedContent(state_, upload.file)), baseUrl));
  }
  return error(404, "no such route");
}

// `rest` follows "/projects": empty, {projectId} or {projectId, "assets", ...}.
Answer ApiRouter::handleProjects(const httplib::Request& request, const ReceivedParts& parts,
                                 const std::string& userId, const std::vector<std::string>& rest) const {
  const std::string& method = request.method;
  if (rest.empty()) {
    if (method == "GET") return json(projectListJson(state_.listProjects(userId)));
    if (method != "POST") return methodNotAllowed();
    const auto name = optionalText(objectBody(request), "name");
    if (!name) throw ServiceError(400, "a project needs a name");
    return json(projectJson(state_.createProject(userId, *name)));
  }
  const std::string& projectId = rest[0];
  // An empty id would otherwise read as "no project": the user's scraps.
  if (projectId.empty()) return error(404, "no such project");
  if (rest.size() == 1) {
    if (method == "PUT") {
      const auto name = optionalText(objectBody(request), "name");
      return json(projectJson(state_.updateProject(userId, projectId, name)));
    }
    if (method == "DELETE") {
      state_.deleteProject(userId, projectId);
      return noContent();
    }
    return methodNotAllowed();
  }
  if (rest[1] == "assets") {
    return handleAssets(request, parts, userId, projectId, {rest.begin() + 2, rest.end()});
  }
  return error(404, "no such route");
}

Answer ApiRouter::handleFile(const std::string& fileKey) const {
  auto content = state_.fileContent(fileKey);
  if (!content) return error(404, "no such file");
  return {200, "", "application/octet-stream", {}, std::move(content)};
}

}  // namespace tessary::devservice
