#include "sync/detection/compact_asset_row.h"

#include "sync/detection/packed_hash.h"

namespace tessary {

namespace {

std::optional<std::string_view> view(const std::optional<std::string>& text) {
  return text ? std::optional<std::string_view>(*text) : std::nullopt;
}

}  // namespace

CompactAssetRow::CompactAssetRow(const store::CDAssetReadOnly& row)
    : rowId_(row.managedObjectId.rowId), apiCurrentVersion_(row.apiCurrentVersion) {
  std::optional<PackedHashText> hash;
  if (row.apiOriginalHash) hash.emplace(*row.apiOriginalHash);
  texts_ = PackedTexts{view(row.systemFileId),  view(row.apiFilePath), view(row.apiAssetId),
                       hash ? std::optional(hash->view()) : std::nullopt,
                       view(row.lastSyncDate),  row.managedObjectId.entityName,
                       view(row.apiProjectId),  view(row.apiTags),     view(row.apiUserId),
                       view(row.syncStatus)};
}

std::optional<std::string> CompactAssetRow::apiOriginalHash() const {
  const auto packed = packedOriginalHash();
  return packed ? std::optional<std::string>(unpackedHash(*packed)) : std::nullopt;
}

store::CDAssetReadOnly CompactAssetRow::snapshot() const {
  store::CDAssetReadOnly row;
  row.managedObjectId = {*texts_.text(kEntityName), rowId_};
  row.apiAssetId = texts_.text(kApiAssetId);
  row.apiCurrentVersion = apiCurrentVersion_;
  row.apiFilePath = texts_.text(kApiFilePath);
  row.apiOriginalHash = apiOriginalHash();
  row.apiProjectId = texts_.text(kApiProjectId);
  row.apiTags = texts_.text(kApiTags);
  row.apiUserId = texts_.text(kApiUserId);
  row.lastSyncDate = texts_.text(kLastSyncDate);
  row.syncStatus = texts_.text(kSyncStatus);
  row.systemFileId = texts_.text(kSystemFileId);
  return row;
}

}  // namespace tessary
