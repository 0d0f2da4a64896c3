#pragma once

#include <optional>
#include <string>

#include "store/managed_object_id.h"

namespace tessary::store {

struct CDProject;
struct FetchResult;

// An immutable snapshot of one CDProject row. Nothing in it follows later
// changes of the row.
struct CDProjectReadOnly {
  using CD = CDProject;
  static constexpr const char* entityName = "CDProject";

  ManagedObjectId managedObjectId;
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

  // From one dictionary of a dictionary-result fetch; none without "objectId".
  static std::optional<CDProjectReadOnly> fromFetchResult(const FetchResult& fetchResult);
  // From a row object; always yields a snapshot.
  static std::optional<CDProjectReadOnly> fromManagedObject(const CDProject& managedObject);

  friend bool operator==(const CDProjectReadOnly&, const CDProjectReadOnly&) = default;
};

}  // namespace tessary::store
