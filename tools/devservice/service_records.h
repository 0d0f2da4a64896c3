#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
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

struct SupportedVersions {
  std::string oldestSupported;
  std::optional<std::string> latestReleased;
};

}  // namespace tessary::devservice
