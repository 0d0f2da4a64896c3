#include "tools/devservice/control_router.h"

#include <stdexcept>

#include "tools/devservice/control_json.h"
#include "tools/devservice/service_error.h"

namespace tessary::devservice {
namespace {

Answer json(const nlohmann::json& body, int status = 200) {
  // Logged bodies may hold bytes that are not UTF-8.
  return {status, body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
}

Answer error(int status, const std::string& message) {
  return json({{"error", message}}, status);
}

Answer done() { return {204, "", "application/json"}; }

bool is(const std::vector<std::string>& route, std::initializer_list<const char*> names) {
  if (route.size() != names.size()) return false;
  std::size_t i = 0;
  for (const char* name : names) {
    // "*" stands for an id.
    if (std::string_view(name) != "*" && route[i] != name) return false;
    ++i;
  }
  return true;
}

}  // namespace

ControlRouter::ControlRouter(DevService& service) : service_(service) {}

Answer ControlRouter::handle(const httplib::Request& request,
                             const std::vector<std::string>& route) const {
  try {
    nlohmann::json body = nlohmann::json::object();
    if (!request.body.empty()) body = nlohmann::json::parse(request.body);
    if (!body.is_object()) return error(400, "the body is not a JSON object");
    return dispatch(request.method, route, body);
  } catch (const nlohmann::json::exception& failure) {
    return error(400, failure.what());
  } catch (const std::invalid_argument& failure) {
    return error(400, failure.what());
  } catch (const ServiceError& failure) {
    // A change the service itself refuses, such as a new version over the storage limit.
    return error(failure.status(), failure.what());
  }
}

Answer ControlRouter::dispatch(const std::string& method, const std::vector<std::string>& route,
                               const nlohmann::json& body) const {
  if (method == "POST" && is(route, {"users"})) {
    service_.seedUser(userSeedFromJson(body));
    return done();
  }
  if (method == "POST" && is(route, {"tokens"})) {
    service_.grantToken(body.at("token").get<std::string>(), body.at("userId").get<std::string>());
    return done();
  }
  if (method == "POST" && is(route, {"tokens", "revoke"})) {
    const auto token = body.at("token").get<std::string>();
    return service_.revokeToken(token) ? done() : error(404, "no such token");
  }
  if (method == "POST" && is(route, {"users", "*", "refresh-tokens", "revoke"})) {
    return json({{"revoked", service_.revokeRefreshTokensOf(route[1])}});
  }
  if (method == "PUT" && is(route, {"users", "*", "refresh-answers-as"})) {
    const auto& userId = body.at("userId");
    service_.refreshAnswersAs(route[1], userId.is_null() ? std::nullopt : std::optional(userId.get<std::string>()));
    return done();
  }
  if (method == "POST" && is(route, {"projects"})) {
    return json(service_.seedProject(projectSeedFromJson(body)), 201);
  }
  if (method == "POST" && is(route, {"assets"})) {
    return json(service_.seedAsset(assetSeedFromJson(body)), 201);
  }
  if (method == "GET" && is(route, {"projects", "*"})) {
    const auto project = service_.findProject(route[1]);
    return project ? json(*project) : error(404, "no project " + route[1]);
  }
  if (method == "GET" && is(route, {"assets", "*"})) {
    const auto asset = service_.findAsset(route[1]);
    return asset ? json(*asset) : error(404, "no asset " + route[1]);
  }
  if (method == "PUT" && is(route, {"assets", "*"})) {
    std::optional<std::string> filepath, content;
    if (body.contains("filepath")) filepath = body["filepath"].get<std::string>();
    if (body.contains("content")) content = body["content"].get<std::string>();
    return json(service_.changeAsset(route[1], filepath, content));
  }
  if (method == "DELETE" && is(route, {"assets", "*"})) {
    service_.deleteAsset(route[1]);
    return done();
  }
  if (method == "PUT" && is(route, {"projects", "*"})) {
    return json(service_.renameProject(route[1], body.at("name").get<std::string>()));
  }
  if (method == "DELETE" && is(route, {"projects", "*"})) {
    service_.deleteProject(route[1]);
    return done();
  }
  if (method == "PUT" && is(route, {"projects", "*", "user-permissions"})) {
    service_.setUserPermissions(route[1], userPermissionsFromJson(body));
    return done();
  }
  if (method == "PUT" && is(route, {"projects", "*", "closed"})) {
    service_.setClosed(route[1], body.at("isClosed").get<bool>());
    return done();
  }
  if (method == "PUT" && is(route, {"users", "*", "storage-limit"})) {
    std::optional<std::uint64_t> bytes;
    if (body.contains("bytes") && !body["bytes"].is_null()) bytes = body["bytes"].get<std::uint64_t>();
    service_.setStorageLimit(route[1], bytes);
    return done();
  }
  if (method == "PUT" && is(route, {"supported-versions"})) {
    std::optional<std::string> latest;
    if (body.contains("latestReleased") && !body["latestReleased"].is_null()) {
      latest = body["latestReleased"].get<std::string>();
    }
    service_.setSupportedVersions(body.at("oldestSupported").get<std::string>(), latest);
    return done();
  }
  if (method == "POST" && is(route, {"faults", "answer"})) {
    CannedAnswer answer{body.at("status").get<int>(), body.value("body", std::string()),
                        body.value("contentType", std::string("application/json"))};
    service_.answerWith(routeFromJson(body), answer);
    return done();
  }
  if (method == "POST" && is(route, {"faults", "hold"})) {
    // Released by DELETE /faults.
    service_.holdAnswers(routeFromJson(body));
    return done();
  }
  if (method == "POST" && is(route, {"faults", "trickle"})) {
    service_.trickleAnswers(routeFromJson(body), body.at("chunkBytes").get<std::size_t>(),
                            std::chrono::milliseconds(body.at("pauseMs").get<std::int64_t>()));
    return done();
  }
  if (method == "POST" && is(route, {"faults", "cut"})) {
    service_.cutAnswers(routeFromJson(body), body.at("afterBytes").get<std::size_t>());
    return done();
  }
  if (method == "POST" && is(route, {"faults", "drop"})) {
    service_.dropRequests(routeFromJson(body), body.at("afterBytes").get<std::size_t>());
    return done();
  }
  if (method == "POST" && is(route, {"faults", "shorten"})) {
    service_.shortenAnswers(routeFromJson(body), body.at("toBytes").get<std::size_t>());
    return done();
  }
  if (method == "POST" && is(route, {"faults", "garble"})) {
    service_.garbleAnswers(routeFromJson(body));
    return done();
  }
  if (method == "POST" && is(route, {"faults", "drop-answer"})) {
    service_.dropAnswers(routeFromJson(body));
    return done();
  }
  if (method == "DELETE" && is(route, {"faults"})) {
    service_.clearFaults();
    return done();
  }
  if (method == "GET" && is(route, {"requests"})) {
    auto list = nlohmann::json::array();
    for (const auto& request : service_.requests()) list.push_back(loggedRequestJson(request));
    return json(list);
  }
  if (method == "DELETE" && is(route, {"requests"})) {
    service_.clearRequests();
    return done();
  }
  return error(404, "no such control route");
}

}  // namespace tessary::devservice
