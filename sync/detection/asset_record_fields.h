#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "api/asset.h"
#include "store/cd_asset_read_only.h"
#include "sync/detection/compact_asset_row.h"
#include "sync/detection/compact_server_asset.h"
#include "sync/detection/packed_hash.h"

namespace tessary {

// What the local- and server-change tests read of an asset row, from its snapshot or from the
// compact form detection keeps. Views: the row must outlive them.
struct AssetRowFields {
  AssetRowFields(const store::CDAssetReadOnly& row)  // NOLINT(google-explicit-constructor): a view of the row.
      : apiFilePath(view(row.apiFilePath)),
        apiOriginalHash(row.apiOriginalHash ? std::optional(HashView::text(*row.apiOriginalHash)) : std::nullopt),
        lastSyncDate(view(row.lastSyncDate)),
        apiCurrentVersion(row.apiCurrentVersion) {}
  AssetRowFields(const CompactAssetRow& row)  // NOLINT(google-explicit-constructor)
      : apiFilePath(row.apiFilePath()),
        apiOriginalHash(row.packedOriginalHash() ? std::optional(HashView::packed(*row.packedOriginalHash()))
                                                 : std::nullopt),
        lastSyncDate(row.lastSyncDate()),
        apiCurrentVersion(row.apiCurrentVersion()) {}

  std::optional<std::string_view> apiFilePath;
  std::optional<HashView> apiOriginalHash;
  std::optional<std::string_view> lastSyncDate;
  std::int64_t apiCurrentVersion;

 private:
  static std::optional<std::string_view> view(const std::optional<std::string>& text) {
    return text ? std::optional<std::string_view>(*text) : std::nullopt;
  }
};

// What the server-change test reads of a server asset, from its model or its compact form.
struct ServerAssetFields {
  ServerAssetFields(const Api::Assets::Models::Asset& asset)  // NOLINT(google-explicit-constructor)
      : filepath(asset.filepath),
        originalHash(HashView::text(asset.originalHash)),
        currentVersion(asset.currentVersion) {}
  ServerAssetFields(const CompactServerAsset& asset)  // NOLINT(google-explicit-constructor)
      : filepath(asset.filepath()),
        originalHash(HashView::packed(asset.packedOriginalHash())),
        currentVersion(asset.currentVersion()) {}

  std::string_view filepath;
  HashView originalHash;
  std::int64_t currentVersion;
};

}  // namespace tessary
