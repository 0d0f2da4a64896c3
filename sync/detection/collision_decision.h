#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "sync/detection/compact_server_asset.h"
#include "sync/disk_item.h"
#include "sync/file_hash_cache.h"

namespace tessary {

// The content test that decides which of several server items a local item without a row is.

// For each candidate (a server project, given as its assets), how many of the folder's files it
// holds at the same path inside the project (the asset's local name) with the same content hash.
// Only files at a path some candidate holds are hashed; a file that cannot be read matches none.
std::vector<std::size_t> matchingFilesPerCandidate(const std::vector<DiskItem>& files,
                                                   const std::vector<std::vector<const CompactServerAsset*>>& candidates,
                                                   FileHashCache& hashes);

// For each candidate server asset, 1 when its content hash is the file's, else 0. The file is
// hashed once; a file that cannot be read matches none.
std::vector<std::size_t> matchingContentPerCandidate(const DiskItem& file,
                                                     const std::vector<const CompactServerAsset*>& candidates,
                                                     FileHashCache& hashes);

// The candidate that matches most, when it matches at least once and no other as often; none for
// no match or a tie.
std::optional<std::size_t> soleBestMatch(const std::vector<std::size_t>& matches);

}  // namespace tessary
