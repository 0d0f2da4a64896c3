#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/devservice/dev_service.h"

namespace tessary::devservice {

using TimePoint = std::chrono::system_clock::time_point;

struct UserRecord {
  std::string userId;
  std::string displayName;
  std::optional<std::string> email;
  std::vector<Feature> enabledFeatures;
  std::optional<std::uint64_t> storageLimitBytes;
};

struct ProjectRecord {
  std::string projectId;
  std::string ownerId;
  std::string name;
  TimePoint lastUpdateDate;
  UserPermissions userPermissions;
  bool isClosed = false;
  std::vector<std::string> tags;
  std::vector<std::string> genres;
};

struct AssetRecord {
  std::string assetId;
  std::string ownerId;
  // Empty for a scrap.
  std::string projectId;
  std::string filepath;
  // Names the current version's bytes; the file URL ends in it.
  std::string fileKey;
  std::uint64_t size = 0;
  std::string originalHash;
  TimePoint uploadDate;
  std::int64_t currentVersion = 1;
  std::vector<std::string> tags;
};

// What a refresh token renews: the user, client and scope of the sign-in that got it.
struct RefreshGrantRecord {
  std::string userId;
  std::string clientId;
  std::string scope;
};

// Everything the service keeps across restarts (tools/devservice/state_folder.h) but the files'
// bytes: the records, the bearer and refresh tokens and the counters behind new ids.
struct StateSnapshot {
  std::vector<UserRecord> users;
  // Bearer token and the user it stands for.
  std::vector<std::pair<std::string, std::string>> tokens;
  std::vector<std::pair<std::string, RefreshGrantRecord>> refreshGrants;
  std::vector<ProjectRecord> projects;
  std::vector<AssetRecord> assets;
  std::uint64_t projectCounter = 0;
  std::uint64_t assetCounter = 0;
};

struct SupportedVersions {
  std::string oldestSupported;
  std::optional<std::string> latestReleased;
};

}  // namespace tessary::devservice
