#pragma once

#include <optional>
#include <string>

#include "sync/detection/asset_record_fields.h"
#include "sync/disk_item.h"
#include "sync/file_hash_cache.h"
#include "sync/modification_type.h"

namespace tessary {

// The local-change test: what changed on disk since the row's last sync, or none.
//  - filename: the row has no path, or its path is not the file's path in its project.
//  - content: unless the file's modification time is strictly earlier than the row's lastSyncDate
//    (then the file is not read at all), the file's hash is compared with the row's hash; a file
//    that cannot be hashed and a row without a hash count as changed.
// Hashes come from `hashes`, which reads a file only when it changed since it was last hashed. With
// `contentIsRows` the caller found the file's hash to be the row's already, and none is asked for.
// `fileHash`, when given, receives the file's hash whenever the test took one.
std::optional<ModificationType> localModificationType(const DiskItem& disk, const AssetRowFields& cdAsset,
                                                      FileHashCache& hashes, bool contentIsRows = false,
                                                      std::optional<std::string>* fileHash = nullptr);

// Whether that test asks `hashes` for the file's hash: detection hashes those files ahead, on
// several threads.
bool localChangeReadsContent(const DiskItem& disk, const AssetRowFields& cdAsset);

// The server-change test: what changed on the server since the row's last sync, or none.
//  - filename: the row has no path, or its path is not the server's (as sent, exactly).
//  - content: the versions differ; with equal versions, the row has no hash or another one.
std::optional<ModificationType> serverModificationType(const AssetRowFields& cdAsset, const ServerAssetFields& asset);

}  // namespace tessary
