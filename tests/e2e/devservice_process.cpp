#include "tests/e2e/devservice_process.h"

#include <httplib.h>
#include <signal.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "api/id_segment.h"
#include "tests/e2e/e2e_settings.h"
#include "tests/support/wait_for.h"

namespace tessary::e2e {

DevserviceProcess::DevserviceProcess(const std::filesystem::path& program, const std::filesystem::path& output,
                                     int answerLatencyMs)
    : output_(output) {
  std::vector<std::string> arguments{"--listen", kServiceAddress};
  if (answerLatencyMs > 0) arguments.insert(arguments.end(), {"--latency-ms", std::to_string(answerLatencyMs)});
  process_ = std::make_unique<ChildProcess>(program, arguments, currentEnvironment(), output);
  const bool listening = test::waitFor([&] {
    std::ifstream file(output_);
    std::stringstream text;
    text << file.rdbuf();
    return text.str().find("http://") != std::string::npos;
  });
  if (!listening) throw std::runtime_error("tessary-devservice did not start listening on " + std::string(kServiceAddress));
}

DevserviceProcess::~DevserviceProcess() { process_->stop(SIGTERM); }

nlohmann::json DevserviceProcess::control(const std::string& method, const std::string& path,
                                          const nlohmann::json& body) {
  httplib::Client client(std::string("http://") + kServiceAddress);
  client.set_read_timeout(std::chrono::seconds(60));
  const std::string target = "/_control" + path;
  const std::string text = body.is_null() ? std::string() : body.dump();
  auto answer = [&] {
    if (method == "GET") return client.Get(target);
    if (method == "POST") return client.Post(target, text, "application/json");
    if (method == "PUT") return client.Put(target, text, "application/json");
    return client.Delete(target);
  }();
  if (!answer) throw std::runtime_error("control request " + method + " " + path + " failed");
  if (answer->status >= 300) {
    throw std::runtime_error("control request " + method + " " + path + " answered " +
                             std::to_string(answer->status) + ": " + answer->body);
  }
  return answer->body.empty() ? nlohmann::json() : nlohmann::json::parse(answer->body);
}

void DevserviceProcess::seedUser(const std::string& userId, const std::string& token) {
  control("POST", "/users",
          {{"userId", userId},
           {"displayName", "End To End"},
           {"email", userId + "@example.com"},
           {"enabledFeatures", nlohmann::json::array({{{"name", "asset_storage"}, {"limit", 50}}})},
           {"tokens", nlohmann::json::array({token})}});
}

std::string DevserviceProcess::seedProject(const std::string& ownerId, const std::string& name) {
  return control("POST", "/projects", {{"ownerId", ownerId}, {"name", name}}).at("projectId").get<std::string>();
}

std::string DevserviceProcess::seedAsset(const std::string& ownerId, const std::string& projectId,
                                         const std::string& filepath, const std::string& content) {
  return control("POST", "/assets",
                 {{"ownerId", ownerId}, {"projectId", projectId}, {"filepath", filepath}, {"content", content}})
      .at("assetId")
      .get<std::string>();
}

void DevserviceProcess::changeAsset(const std::string& assetId, const std::optional<std::string>& filepath,
                                    const std::optional<std::string>& content) {
  nlohmann::json change = nlohmann::json::object();
  if (filepath) change["filepath"] = *filepath;
  if (content) change["content"] = *content;
  control("PUT", "/assets/" + Api::idSegment(assetId), change);
}

void DevserviceProcess::deleteAsset(const std::string& assetId) { control("DELETE", "/assets/" + Api::idSegment(assetId)); }

void DevserviceProcess::renameProject(const std::string& projectId, const std::string& name) {
  control("PUT", "/projects/" + Api::idSegment(projectId), {{"name", name}});
}

void DevserviceProcess::deleteProject(const std::string& projectId) {
  control("DELETE", "/projects/" + Api::idSegment(projectId));
}

void DevserviceProcess::answerWith(const std::string& method, const std::string& path, int status,
                                   const std::string& body, const std::string& contentType) {
  control("POST", "/faults/answer",
          {{"method", method}, {"path", path}, {"status", status}, {"body", body}, {"contentType", contentType}});
}

void DevserviceProcess::cutAnswers(const std::string& method, const std::string& path, std::size_t afterBytes) {
  control("POST", "/faults/cut", {{"method", method}, {"path", path}, {"afterBytes", afterBytes}});
}

void DevserviceProcess::shortenAnswers(const std::string& method, const std::string& path, std::size_t toBytes) {
  control("POST", "/faults/shorten", {{"method", method}, {"path", path}, {"toBytes", toBytes}});
}

void DevserviceProcess::garbleAnswers(const std::string& method, const std::string& path) {
  control("POST", "/faults/garble", {{"method", method}, {"path", path}});
}

void DevserviceProcess::trickleAnswers(const std::string& method, const std::string& path, std::size_t chunkBytes,
                                       int pauseMs) {
  control("POST", "/faults/trickle",
          {{"method", method}, {"path", path}, {"chunkBytes", chunkBytes}, {"pauseMs", pauseMs}});
}

void DevserviceProcess::dropRequests(const std::string& method, const std::string& path, std::size_t afterBytes) {
  control("POST", "/faults/drop", {{"method", method}, {"path", path}, {"afterBytes", afterBytes}});
}

void DevserviceProcess::dropAnswers(const std::string& method, const std::string& path) {
  control("POST", "/faults/drop-answer", {{"method", method}, {"path", path}});
}

void DevserviceProcess::holdAnswers(const std::string& method, const std::string& path) {
  control("POST", "/faults/hold", {{"method", method}, {"path", path}});
}

void DevserviceProcess::clearFaults() { control("DELETE", "/faults"); }

void DevserviceProcess::revokeToken(const std::string& token) { control("POST", "/tokens/revoke", {{"token", token}}); }

void DevserviceProcess::revokeRefreshTokensOf(const std::string& userId) {
  control("POST", "/users/" + Api::idSegment(userId) + "/refresh-tokens/revoke", nlohmann::json::object());
}

void DevserviceProcess::refreshAnswersAs(const std::string& grantUserId, const std::string& tokenUserId) {
  control("PUT", "/users/" + Api::idSegment(grantUserId) + "/refresh-answers-as", {{"userId", tokenUserId}});
}

nlohmann::json DevserviceProcess::requests() { return control("GET", "/requests"); }

void DevserviceProcess::clearRequests() { control("DELETE", "/requests"); }

std::vector<std::string> DevserviceProcess::fileBodyRequests() {
  std::vector<std::string> found;
  for (const auto& request : requests()) {
    const std::string method = request.at("method");
    const std::string target = request.at("target");
    bool carriesFile = false;
    for (const auto& part : request.at("parts")) carriesFile |= part.at("name") == "file";
    if (carriesFile || (method == "GET" && target.starts_with("/files/"))) found.push_back(method + " " + target);
  }
  return found;
}

}  // namespace tessary::e2e
