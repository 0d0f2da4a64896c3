#pragma once

#include <optional>
#include <string>

#include "store/managed_object_id.h"

namespace tessary::store {

// The live CDProject row object that configure closures receive.
struct CDProject {
  static constexpr const char* entityName = "CDProject";

  ManagedObjectId objectId;
  std::optional<std::string> apiCreationDate;
  std::optional<std::string> apiGenres;
  std::optional<std::string> apiLastUpdateDate;
  std::optional<std::string> apiName;
  std::optional<std::string> apiProjectId;
  std::optional<std::string> apiTags;
  std::optional<std::string> apiUserId;
  std::optional<std::string> apiUserPermissions;
  std::optional<std::string> filePath;
  std::optional<std::string> lastSyncDate;
  std::optional<std::string> syncStatus;
  std::optional<std::string> systemFileId;
};

}  // namespace tessary::store
