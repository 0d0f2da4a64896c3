#include "sync/compact_asset_row.h"

namespace tessary {

namespace {

std::optional<std::string_view> view(const std::optional<std::string>& text) {
  return text ? std::optional<std::string_view>(*text) : std::nullopt;
}

}  // namespace

CompactAssetRow::CompactAssetRow(const store::CDAssetReadOnly& row)
    : texts_{view(row.systemFileId),    view(row.apiFilePath),  view(row.apiAssetId), view(row.apiOriginalHash),
             view(row.lastSyncDate),    row.managedObjectId.entityName, view(row.apiProjectId),
             view(row.apiTags),         view(row.apiUserId),    view(row.syncStatus)},
      rowId_(row.managedObjectId.rowId),
      apiCurrentVersion_(row.apiCurrentVersion) {}

store::CDAssetReadOnly CompactAssetRow::snapshot() const {
  store::CDAssetReadOnly row;
  row.managedObjectId = {*texts_.text(kEntityName), rowId_};
  row.apiAssetId = texts_.text(kApiAssetId);
  row.apiCurrentVersion = apiCurrentVersion_;
  row.apiFilePath = texts_.text(kApiFilePath);
  row.apiOriginalHash = texts_.text(kApiOriginalHash);
  row.apiProjectId = texts_.text(kApiProjectId);
  row.apiTags = texts_.text(kApiTags);
  row.apiUserId = texts_.text(kApiUserId);
  row.lastSyncDate = texts_.text(kLastSyncDate);
  row.syncStatus = texts_.text(kSyncStatus);
  row.systemFileId = texts_.text(kSystemFileId);
  return row;
}

}  // namespace tessary
