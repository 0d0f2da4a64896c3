#include "sync/detection/collision_decision.h"

#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <exception>
#include <string>
#include <utility>

#include "foundation/log.h"
#include "foundation/unicode_text.h"
#include "sync/changes/download_location.h"
#include "sync/detection/packed_hash.h"

namespace tessary {

namespace {

// The file's content hash; none when it cannot be read (it then matches nothing, and the pass's
// own changes meet the failure).
std::optional<std::string> contentHash(const DiskItem& file, FileHashCache& hashes) {
  try {
    return hashes.fileSha256Hex(file.url(), file.systemFileId);
  } catch (const std::exception& error) {
    Log::sync().warning("Cannot hash \"" + file.rootRelativePath() + "\" to compare it: " + error.what());
    return std::nullopt;
  }
}

}  // namespace

std::vector<std::size_t> matchingFilesPerCandidate(const std::vector<DiskItem>& files,
                                                   const std::vector<std::vector<const CompactServerAsset*>>& candidates,
                                                   FileHashCache& hashes) {
  // Local path -> (candidate, packed hash) of every candidate asset that would land there.
  absl::flat_hash_map<std::string, std::vector<std::pair<std::size_t, std::string_view>>> byPath;
  for (std::size_t candidate = 0; candidate < candidates.size(); ++candidate) {
    for (const CompactServerAsset* asset : candidates[candidate]) {
      byPath[canonicalText(assetNameForServerPath(asset->filepath()))].emplace_back(candidate,
                                                                                  asset->packedOriginalHash());
    }
  }
  std::vector<std::size_t> matches(candidates.size(), 0);
  for (const DiskItem& file : files) {
    const auto found = byPath.find(canonicalText(file.relativePath()));
    if (found == byPath.end()) continue;
    const auto hash = contentHash(file, hashes);
    if (!hash) continue;
    // Two assets of one candidate may map to the same path: the candidate counts the file once.
    std::vector<bool> counted(candidates.size(), false);
    for (const auto& [candidate, packed] : found->second) {
      if (!counted[candidate] && HashView::packed(packed) == *hash) {
        counted[candidate] = true;
        ++matches[candidate];
      }
    }
  }
  return matches;
}

std::vector<std::size_t> matchingContentPerCandidate(const DiskItem& file,
                                                     const std::vector<const CompactServerAsset*>& candidates,
                                                     FileHashCache& hashes) {
  std::vector<std::size_t> matches(candidates.size(), 0);
  const auto hash = contentHash(file, hashes);
  if (!hash) return matches;
  for (std::size_t candidate = 0; candidate < candidates.size(); ++candidate) {
    if (HashView::packed(candidates[candidate]->packedOriginalHash()) == *hash) matches[candidate] = 1;
  }
  return matches;
}

std::optional<std::size_t> soleBestMatch(const std::vector<std::size_t>& matches) {
  const auto best = std::max_element(matches.begin(), matches.end());
  if (best == matches.end() || *best == 0) return std::nullopt;
  if (std::count(matches.begin(), matches.end(), *best) > 1) return std::nullopt;
  return static_cast<std::size_t>(best - matches.begin());
}

}  // namespace tessary
