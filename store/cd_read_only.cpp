#include "foundation/log.h"
#include "store/cd_asset.h"
#include "store/cd_asset_read_only.h"
#include "store/cd_project.h"
#include "store/cd_project_read_only.h"
#include "store/cd_user_info.h"
#include "store/cd_user_info_read_only.h"
#include "store/fetch_result.h"

namespace tessary::store {

std::optional<CDAssetReadOnly> CDAssetReadOnly::fromFetchResult(const FetchResult& fetchResult) {
  auto objectId = fetchResult.get<ManagedObjectId>("objectId");
  auto version = fetchResult.get<std::int64_t>("apiCurrentVersion");
  if (!objectId || !version) return std::nullopt;
  // A text attribute that holds anything but text reads as absent.
  auto text = [&](const char* key) { return fetchResult.get<std::string>(key); };
  return CDAssetReadOnly{
      .managedObjectId = *objectId,
      .apiAssetId = text("apiAssetId"),
      .apiCurrentVersion = *version,
      .apiFilePath = text("apiFilePath"),
      .apiOriginalHash = text("apiOriginalHash"),
      .apiProjectId = text("apiProjectId"),
      .apiTags = text("apiTags"),
      .apiUserId = text("apiUserId"),
      .lastSyncDate = text("lastSyncDate"),
      .syncStatus = text("syncStatus"),
      .systemFileId = text("systemFileId"),
  };
}

std::optional<CDAssetReadOnly> CDAssetReadOnly::fromManagedObject(const CDAsset& row) {
  return CDAssetReadOnly{
      .managedObjectId = row.objectId,
      .apiAssetId = row.apiAssetId,
      .apiCurrentVersion = row.apiCurrentVersion,
      .apiFilePath = row.apiFilePath,
      .apiOriginalHash = row.apiOriginalHash,
      .apiProjectId = row.apiProjectId,
      .apiTags = row.apiTags,
      .apiUserId = row.apiUserId,
      .lastSyncDate = row.lastSyncDate,
      .syncStatus = row.syncStatus,
      .systemFileId = row.systemFileId,
  };
}

std::optional<CDProjectReadOnly> CDProjectReadOnly::fromFetchResult(const FetchResult& fetchResult) {
  auto objectId = fetchResult.get<ManagedObjectId>("objectId");
  if (!objectId) return std::nullopt;
  auto text = [&](const char* key) { return fetchResult.get<std::string>(key); };
  return CDProjectReadOnly{
      .managedObjectId = *objectId,
      .apiGenres = text("apiGenres"),
      .apiLastUpdateDate = text("apiLastUpdateDate"),
      .apiName = text("apiName"),
      .apiProjectId = text("apiProjectId"),
      .apiTags = text("apiTags"),
      .apiUserId = text("apiUserId"),
      .apiUserPermissions = text("apiUserPermissions"),
      .filePath = text("filePath"),
      .lastSyncDate = text("lastSyncDate"),
      .syncStatus = text("syncStatus"),
      .systemFileId = text("systemFileId"),
  };
}

std::optional<CDProjectReadOnly> CDProjectReadOnly::fromManagedObject(const CDProject& row) {
  return CDProjectReadOnly{
      .managedObjectId = row.objectId,
      .apiGenres = row.apiGenres,
      .apiLastUpdateDate = row.apiLastUpdateDate,
      .apiName = row.apiName,
      .apiProjectId = row.apiProjectId,
      .apiTags = row.apiTags,
      .apiUserId = row.apiUserId,
      .apiUserPermissions = row.apiUserPermissions,
      .filePath = row.filePath,
      .lastSyncDate = row.lastSyncDate,
      .syncStatus = row.syncStatus,
      .systemFileId = row.systemFileId,
  };
}

std::optional<CDUserInfoReadOnly> CDUserInfoReadOnly::fromFetchResult(const FetchResult& fetchResult) {
  auto objectId = fetchResult.get<ManagedObjectId>("objectId");
  if (!objectId) return std::nullopt;
  auto id = fetchResult.get<std::string>("id");
  if (!id) return std::nullopt;
  auto displayName = fetchResult.get<std::string>("displayName");
  if (!displayName) return std::nullopt;
  auto email = fetchResult.get<std::string>("email");
  if (!email) return std::nullopt;
  auto lastLogin = fetchResult.get<Date>("lastLogin");
  if (!lastLogin) return std::nullopt;
  auto syncBookmark = fetchResult.get<Data>("syncBookmark");
  if (!syncBookmark) return std::nullopt;
  auto lastKnownSyncPath = fetchResult.get<std::string>("lastKnownSyncPath");
  if (!lastKnownSyncPath) return std::nullopt;
  return CDUserInfoReadOnly{
      .managedObjectId = *objectId,
      .id = std::move(*id),
      .displayName = std::move(*displayName),
      .email = std::move(*email),
      .lastLogin = *lastLogin,
      .syncBookmark = std::move(*syncBookmark),
      .lastKnownSyncPath = std::move(*lastKnownSyncPath),
  };
}

std::optional<CDUserInfoReadOnly> CDUserInfoReadOnly::fromManagedObject(const CDUserInfo& row) {
  if (!row.id || !row.displayName || !row.email || !row.lastLogin || !row.syncBookmark ||
      !row.lastKnownSyncPath) {
    Log::coreData().notice("Could not create ReadOnly user info");
    return std::nullopt;
  }
  return CDUserInfoReadOnly{
      .managedObjectId = row.objectId,
      .id = *row.id,
      .displayName = *row.displayName,
      .email = *row.email,
      .lastLogin = *row.lastLogin,
      .syncBookmark = *row.syncBookmark,
      .lastKnownSyncPath = *row.lastKnownSyncPath,
  };
}

}  // namespace tessary::store
