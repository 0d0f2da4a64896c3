#pragma once

// A local stand-in for the service's REST API, for integration tests and development runs. It keeps
// everything in memory but request bodies and the stored files' bytes, which go to files in its
// data folder; given a state folder, it also keeps what it stored there across restarts. It serves
// on its own threads and never listens beyond loopback unless it is given an explicit address.
//
// Routes (the API's below "/v0.1", all with "Authorization: Bearer <token>"):
//   GET/POST /assets, PUT/DELETE /assets/{assetId}, POST /assets/{assetId}/versions,
//   the same below /projects/{projectId}/assets, GET/POST /projects, PUT/DELETE /projects/{id},
//   GET /users/me, GET /users/me:counters;
//   unversioned and without a token: GET /native-support/macos and GET /files/{key} (the file URLs
//   handed out in an asset's "files").
// Ids are one path segment each: "%2F" in an id stands for "/" inside the id.
// The identity provider's routes, unversioned: GET /authorize and POST /oauth/token (see
// identity_provider.h); the access tokens they hand out are accepted as bearer tokens.
// The control API below is also served over HTTP under /_control (see control_router.h).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/devservice/answer_gate.h"

namespace tessary::devservice {

// One feature of a user's plan, as the profile shows it ("asset_storage" with its limit, ...).
struct Feature {
  std::string name = {};
  std::optional<std::int64_t> limit = {};
};

struct UserSeed {
  std::string userId = {};
  std::string displayName = {};
  std::optional<std::string> email = {};
  std::vector<Feature> enabledFeatures = {};
  // Bearer tokens that stand for this user.
  std::vector<std::string> tokens = {};
};

// A project's "userPermissions": absent (the key is left out), or a list whose items may be null.
using UserPermissions = std::optional<std::vector<std::optional<std::string>>>;

struct ProjectSeed {
  std::string ownerId = {};
  // Empty: the service picks an id.
  std::string projectId = {};
  std::string name = {};
  UserPermissions userPermissions = {};
  bool isClosed = false;
  std::vector<std::string> tags = {};
  std::vector<std::string> genres = {};
};

struct AssetSeed {
  std::string ownerId = {};
  // Empty: a scrap.
  std::string projectId = {};
  // Empty: the service picks an id.
  std::string assetId = {};
  std::string filepath = {};
  // The file's bytes.
  std::string content = {};
  std::int64_t currentVersion = 1;
  std::vector<std::string> tags = {};
};

// Which requests a control applies to. `method` is "GET", "POST", "PUT", "DELETE" or empty for any;
// `path` is the path as it crossed the wire (percent-escapes kept, no query), e.g. "/v0.1/assets".
// A path ending in "*" matches every path that starts with the text before the "*".
struct Route {
  std::string method = {};
  std::string path = {};
};

// An answer given in place of the route's own.
struct CannedAnswer {
  int status = 500;
  std::string body = {};
  std::string contentType = "application/json";
};

// One part of a multipart body as it was received.
struct LoggedPart {
  std::string name = {};
  std::string filename = {};
  std::string contentType = {};
  std::size_t size = 0;
  // The part's content when it has no file name (a text field such as "filepath").
  std::string text = {};
};

// One API request as it crossed the wire. Control requests are not logged.
struct LoggedRequest {
  std::string method = {};
  // Path and query as received, percent-escapes kept.
  std::string target = {};
  // Ordered by name (without regard to case); a repeated header keeps its order.
  std::vector<std::pair<std::string, std::string>> headers = {};
  // The body's length in bytes as it crossed the wire.
  std::size_t bodySize = 0;
  // The body, unless it is multipart; cut at kBodyExcerptLimit bytes.
  std::string bodyExcerpt = {};
  // The parts of a multipart body, ordered by part name.
  std::vector<LoggedPart> parts = {};

  static constexpr std::size_t kBodyExcerptLimit = 64 * 1024;

  // The first value of the header `name` (matched without regard to case), if there is one.
  std::optional<std::string> header(const std::string& name) const;
};

class DevService {
 public:
  // Makes its data folder inside `dataParent` (the system's temporary folder when none is given);
  // the folder goes at stop(). Throws std::runtime_error when it cannot be made.
  // With `stateFolder`, it starts with what that folder kept (users, tokens and refresh grants,
  // projects, assets with their bytes) and keeps every change there, so that a service started on
  // the same folder later finds it (see state_folder.h); the data folder then defaults to the state
  // folder. Throws std::runtime_error when the kept state cannot be used or another service holds
  // the folder.
  explicit DevService(const std::optional<std::filesystem::path>& dataParent = std::nullopt,
                      const std::optional<std::filesystem::path>& stateFolder = std::nullopt);
  ~DevService();
  DevService(const DevService&) = delete;
  DevService& operator=(const DevService&) = delete;

  // Binds `host`:`port` (port 0: a free one) and serves on background threads until stop(). Throws
  // std::runtime_error when it cannot bind or was started before.
  void start(const std::string& host = "127.0.0.1", int port = 0);
  // Releases held answers and stops serving; waits for the server threads, then removes the data
  // folder. Safe to call twice.
  void stop();

  int port() const;
  // Where request bodies and stored files are kept while the service runs.
  std::filesystem::path dataFolder() const;
  // "http://HOST:PORT": the API's origin without the version.
  std::string baseUrl() const;
  // baseUrl() + "/v0.1".
  std::string versionedBaseUrl() const;

  // --- state; each throws std::invalid_argument for an unknown owner or project, or a taken id ---
  void seedUser(const UserSeed& user);
  // Whether the user was seeded (in this run or, with a state folder, in an earlier one).
  bool hasUser(const std::string& userId) const;
  void grantToken(const std::string& token, const std::string& userId);
  // The bearer token (seeded, or handed out by the token endpoint) is no longer taken: the API
  // answers 401 to it, as after a revocation or a key rotation. False when it was not known.
  bool revokeToken(const std::string& token);
  // The new project as the API shows it.
  nlohmann::json seedProject(const ProjectSeed& project);
  // The new asset as the API shows it; its file URL is right once the service has started.
  nlohmann::json seedAsset(const AssetSeed& asset);
  void setUserPermissions(const std::string& projectId, UserPermissions permissions);
  void setClosed(const std::string& projectId, bool isClosed);
  // The most bytes the user's assets may take together; an upload beyond it answers 413.
  // nullopt: no limit (the default).
  void setStorageLimit(const std::string& userId, std::optional<std::uint64_t> bytes);
  // --- changes made on the service by someone else (the web app, a collaborator), as the owner;
  // each throws std::invalid_argument for an unknown asset or project ---
  // The asset under a new path, with new bytes (a new version), or both; as the API shows it.
  nlohmann::json changeAsset(const std::string& assetId, const std::optional<std::string>& filepath,
                             const std::optional<std::string>& content);
  void deleteAsset(const std::string& assetId);
  // The project under a new name, as the API shows it.
  nlohmann::json renameProject(const std::string& projectId, const std::string& name);
  // The project and its assets.
  void deleteProject(const std::string& projectId);
  // The user that GET /authorize signs in at once; the first seeded user until set.
  void signInAs(const std::string& userId);
  // How long the access tokens of POST /oauth/token stay valid; 86400 seconds until set.
  void setAccessTokenLifetime(std::chrono::seconds lifetime);
  // GET /authorize shows a page with one sign-in button first (IdentityProvider::setSignInPage).
  void setSignInPage(bool shown);
  // Makes a refresh token unusable; false when it was not known.
  bool revokeRefreshToken(const std::string& refreshToken);
  // Makes every refresh token of the user unusable (the provider forgot or revoked the grants); how
  // many there were.
  std::size_t revokeRefreshTokensOf(const std::string& userId);
  // A refresh of `grantUserId`'s refresh tokens hands out an access token of `tokenUserId` from
  // now on (IdentityProvider::refreshAnswersAs); nullopt ends it.
  void refreshAnswersAs(const std::string& grantUserId, const std::optional<std::string>& tokenUserId);
  // The answer of GET /native-support/macos; both default to the build's project version.
  void setSupportedVersions(std::string oldestSupported, std::optional<std::string> latestReleased);

  // What the service holds now, for checking the effect of a client's call.
  std::optional<nlohmann::json> findAsset(const std::string& assetId) const;
  std::optional<std::string> assetContent(const std::string& assetId) const;
  std::optional<nlohmann::json> findProject(const std::string& projectId) const;

  // --- latency, as over a slow network; unlike a fault it stays through clearFaults() ---
  using LatencyWait = std::function<void(std::chrono::milliseconds)>;
  // Every answer but the control API's waits `latency` before it is sent; concurrent requests wait
  // side by side. Zero (the default) sends at once. `wait` stands in for the real wait (a test's
  // own); empty: a real one, which stop() ends early. Throws std::invalid_argument when negative.
  void setAnswerLatency(std::chrono::milliseconds latency, LatencyWait wait = {});

  // --- faults; each stays until clearFaults(). Where several match, the latest set wins ---
  // Matching requests get `answer` instead of their own, whoever sends them.
  void answerWith(const Route& route, CannedAnswer answer);
  // Matching requests wait (logged, unanswered) until the gate is released or the service stops.
  std::shared_ptr<AnswerGate> holdAnswers(const Route& route);
  // Matching answers send their body in chunks of `chunkBytes` with `pause` before each chunk.
  void trickleAnswers(const Route& route, std::size_t chunkBytes, std::chrono::milliseconds pause);
  // Matching answers announce their full length, send the first `afterBytes` bytes of the body
  // and close the connection.
  void cutAnswers(const Route& route, std::size_t afterBytes);
  // Matching requests are read up to `afterBytes` bytes of their body (of its parts' contents, for a
  // multipart body) and their connection is closed: the request is not carried out, and the client
  // gets at most a status line whose body never comes.
  void dropRequests(const Route& route, std::size_t afterBytes);
  // Matching answers announce a body of `toBytes` bytes (when theirs is longer) and send those: a
  // complete answer that lacks the end of its body, as a wrong "Content-Length" gives.
  void shortenAnswers(const Route& route, std::size_t toBytes);
  // Matching answers send a body of their own length whose last byte is changed: other bytes than
  // those the service holds, and than the asset's "originalHash" names.
  void garbleAnswers(const Route& route);
  // Matching requests are carried out as usual, and then their connection is closed before any
  // byte of the answer: the client cannot tell whether the service took the request, and reads
  // the end of the stream where its answer should be, also on a connection it kept from earlier
  // requests.
  void dropAnswers(const Route& route);
  // Ends every fault and releases every held answer.
  void clearFaults();

  // --- request log ---
  std::vector<LoggedRequest> requests() const;
  void clearRequests();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tessary::devservice
