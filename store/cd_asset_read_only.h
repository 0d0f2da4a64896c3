#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "store/managed_object_id.h"

namespace tessary::store {

struct CDAsset;
struct FetchResult;

// An immutable snapshot of one CDAsset row. Nothing in it follows later
// changes of the row.
struct CDAssetReadOnly {
  using CD = CDAsset;
  static constexpr const char* entityName = "CDAsset";

  ManagedObjectId managedObjectId;
  std::optional<std::string> apiAssetId;
  std::int64_t apiCurrentVersion = 0;
  std::optional<std::string> apiFilePath;
  std::optional<std::string> apiOriginalHash;
  std::optional<std::string> apiProjectId;
  std::optional<std::string> apiTags;
  std::optional<std::string> apiUserId;
  std::optional<std::string> lastSyncDate;
  std::optional<std::string> syncStatus;
  std::optional<std::string> systemFileId;

  // From one dictionary of a dictionary-result fetch; none without "objectId" and an integer
  // "apiCurrentVersion".
  static std::optional<CDAssetReadOnly> fromFetchResult(const FetchResult& fetchResult);
  // From a row object; always yields a snapshot.
  static std::optional<CDAssetReadOnly> fromManagedObject(const CDAsset& managedObject);

  friend bool operator==(const CDAssetReadOnly&, const CDAssetReadOnly&) = default;
};

}  // namespace tessary::store
