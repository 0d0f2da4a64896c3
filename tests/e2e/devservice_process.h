#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/child_process.h"

namespace tessary::e2e {

// The tessary-devservice program on the loopback address the test build's app talks to, and its
// control API (seeding, faults, request log) over HTTP.
class DevserviceProcess {
 public:
  // Starts the program and waits until it says where it listens. With `answerLatencyMs`, every API
  // answer comes that much later, as from a distant server.
  DevserviceProcess(const std::filesystem::path& program, const std::filesystem::path& output,
                    int answerLatencyMs = 0);
  ~DevserviceProcess();

  // A user with the given bearer token; the sign-in page signs in the first user seeded.
  void seedUser(const std::string& userId, const std::string& token);
  // The new project's id.
  std::string seedProject(const std::string& ownerId, const std::string& name);
  // The new asset's id. `projectId` empty: a scrap.
  std::string seedAsset(const std::string& ownerId, const std::string& projectId, const std::string& filepath,
                        const std::string& content);

  // Changes made on the service by someone else (the web app), as the owner: a new path, new bytes
  // (a new version) or both; deletions; a project's new name.
  void changeAsset(const std::string& assetId, const std::optional<std::string>& filepath,
                   const std::optional<std::string>& content);
  void deleteAsset(const std::string& assetId);
  void renameProject(const std::string& projectId, const std::string& name);
  void deleteProject(const std::string& projectId);

  // Requests with `method` ("" for any) to `path` (a trailing "*" matches a prefix) get
  // `status` with `body`.
  void answerWith(const std::string& method, const std::string& path, int status, const std::string& body,
                  const std::string& contentType = "application/json");
  // Their answers announce the full length, send `afterBytes` bytes of the body and close.
  void cutAnswers(const std::string& method, const std::string& path, std::size_t afterBytes);
  // Their answers announce `toBytes` bytes as the whole body and send those: complete, but short.
  void shortenAnswers(const std::string& method, const std::string& path, std::size_t toBytes);
  // Their answers have their full length, with the body's last byte changed.
  void garbleAnswers(const std::string& method, const std::string& path);
  // Their answers come `chunkBytes` at a time with a pause of `pauseMs` before each chunk.
  void trickleAnswers(const std::string& method, const std::string& path, std::size_t chunkBytes, int pauseMs);
  // They are read up to `afterBytes` bytes of their body and their connection is closed, not
  // carried out.
  void dropRequests(const std::string& method, const std::string& path, std::size_t afterBytes);
  // They are carried out, and their connection is closed before any byte of the answer.
  void dropAnswers(const std::string& method, const std::string& path);
  // They wait unanswered until the faults are cleared.
  void holdAnswers(const std::string& method, const std::string& path);
  void clearFaults();
  // The service stops taking the bearer token, as after a revocation on its side.
  void revokeToken(const std::string& token);
  // The identity provider forgets every refresh token of the user: renewing answers invalid_grant.
  void revokeRefreshTokensOf(const std::string& userId);
  // A refresh of `grantUserId`'s refresh tokens hands out an access token of `tokenUserId`.
  void refreshAnswersAs(const std::string& grantUserId, const std::string& tokenUserId);

  // The API requests logged so far ("method", "target", "parts", ...), and forgetting them.
  nlohmann::json requests();
  void clearRequests();
  // The logged requests that carried a file's bytes up (uploads, new versions) or fetched them
  // (file URLs), as "METHOD target" lines.
  std::vector<std::string> fileBodyRequests();

 private:
  nlohmann::json control(const std::string& method, const std::string& path, const nlohmann::json& body = {});

  std::unique_ptr<ChildProcess> process_;
  std::filesystem::path output_;
};

}  // namespace tessary::e2e
