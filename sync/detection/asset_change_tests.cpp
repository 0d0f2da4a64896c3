#include "sync/detection/asset_change_tests.h"

#include <exception>
#include <string_view>
#include <utility>

#include "foundation/unicode_text.h"
#include "sync/changes/local_file_modified.h"
#include "sync/changes/server_file_modified.h"
#include "sync/sync_date.h"

namespace tessary {

namespace {

// A file untouched since its last sync is not read: passes over large folders stay cheap.
bool untouchedSinceLastSync(const DiskItem& disk, const AssetRowFields& cdAsset) {
  const auto lastSync = cdAsset.lastSyncDate ? parseSyncDate(*cdAsset.lastSyncDate) : std::nullopt;
  return lastSync && disk.lastModificationDate < *lastSync;
}

}  // namespace

bool localChangeReadsContent(const DiskItem& disk, const AssetRowFields& cdAsset) {
  return cdAsset.apiOriginalHash && !untouchedSinceLastSync(disk, cdAsset);
}

std::optional<ModificationType> localModificationType(const DiskItem& disk, const AssetRowFields& cdAsset,
                                                      FileHashCache& hashes, bool contentIsRows,
                                                      std::optional<std::string>* fileHash) {
  // A name restored in another Unicode form is the same name.
  const auto sameName = [&](std::string_view rowPath) {
    if (const auto inPlace = disk.relativePathView()) return canonicallyEqual(rowPath, *inPlace);
    return canonicallyEqual(rowPath, disk.relativePath());
  };
  const bool filename = !(cdAsset.apiFilePath && sameName(*cdAsset.apiFilePath));

  bool content = false;
  if (!contentIsRows && !untouchedSinceLastSync(disk, cdAsset)) {
    try {
      if (cdAsset.apiOriginalHash) {
        std::string hash = hashes.fileSha256Hex(disk);
        content = hash != *cdAsset.apiOriginalHash;
        if (fileHash) *fileHash = std::move(hash);
      } else {
        content = true;
      }
    } catch (const std::exception&) {
      // A file that cannot be read is uploaded, and its upload then reports why.
      content = true;
    }
  }

  if (!content && !filename) return std::nullopt;
  return ModificationType{.content = content, .filename = filename};
}

std::optional<ModificationType> serverModificationType(const AssetRowFields& cdAsset, const ServerAssetFields& asset) {
  // A server that stores names in another Unicode form has not renamed anything.
  const bool filename = !cdAsset.apiFilePath || !canonicallyEqual(*cdAsset.apiFilePath, asset.filepath);
  const bool content = cdAsset.apiCurrentVersion != asset.currentVersion || !cdAsset.apiOriginalHash ||
                       *cdAsset.apiOriginalHash != asset.originalHash;
  if (!content && !filename) return std::nullopt;
  return ModificationType{.content = content, .filename = filename};
}

// The change classes' entry points take the snapshots; detection runs the same tests on its
// compact records, so the tests live here and the change classes know nothing of those records.
std::optional<ModificationType> LocalFileModified::modificationType(const DiskItem& disk,
                                                                    const store::CDAssetReadOnly& cdAsset,
                                                                    FileHashCache& hashes) {
  return localModificationType(disk, cdAsset, hashes);
}

std::optional<ModificationType> ServerFileModified::modificationType(const store::CDAssetReadOnly& cdAsset,
                                                                     const Api::Assets::Models::Asset& asset) {
  return serverModificationType(cdAsset, asset);
}

}  // namespace tessary
