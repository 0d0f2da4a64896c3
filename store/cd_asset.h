#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "store/managed_object_id.h"

namespace tessary::store {

// The live CDAsset row object that configure closures receive. Every attribute of the
// entity; an absent text is NULL in the table.
struct CDAsset {
  static constexpr const char* entityName = "CDAsset";

  ManagedObjectId objectId;
  std::optional<std::string> apiAssetId;
  std::int64_t apiCurrentVersion = 0;  // 0 until a version is written
  std::optional<std::string> apiFilePath;
  std::optional<std::string> apiOriginalFileURL;
  std::optional<std::string> apiOriginalHash;
  std::optional<std::string> apiProjectId;
  std::optional<std::string> apiTags;
  std::optional<std::string> apiUploadDate;
  std::optional<std::string> apiUserId;
  std::optional<std::string> lastSyncDate;
  std::optional<std::string> syncStatus;
  std::optional<std::string> systemFileId;
};

}  // namespace tessary::store
