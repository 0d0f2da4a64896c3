#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "sync/state_slice_common.h"

namespace tessary {

// Groups the slices of one kind so that the records of one item end in one slice. A new slice is
// offered, key by key (file number, path, server id), to the one slice each index holds for that
// key; the first that takes it over wins, else the new slice stands on its own. Hash maps keep
// detection linear in the number of records.
template <StateSliceProtocol Slice>
class SliceMatcher {
 public:
  using Index = std::unordered_map<std::string, std::shared_ptr<Slice>>;

  // The slice that now holds the new slice's records: one it was merged into, or the new slice
  // itself, added.
  std::shared_ptr<Slice> match(std::shared_ptr<Slice> slice) {
    const MatchingKeys keys = slice->matchingKeys();
    const std::pair<const std::optional<std::string>*, Index*> lookups[] = {
        {&keys.systemId, &systemIdIndex_},
        {&keys.rootRelativePath, &rootRelativePathIndex_},
        {&keys.apiId, &apiIdIndex_},
    };
    for (const auto& [key, index] : lookups) {
      if (!*key) continue;
      const auto found = index->find(**key);
      if (found == index->end()) continue;
      std::shared_ptr<Slice> existing = found->second;
      if (existing->merge(*slice)) {
        // Its keys may be fuller now; the old ones keep pointing to it as well.
        register_(existing);
        return existing;
      }
    }
    slices_.push_back(slice);
    register_(slice);
    return slice;
  }

  // Points each present key of the slice at it, replacing what the index held for the key.
  void register_(const std::shared_ptr<Slice>& slice) {
    const MatchingKeys keys = slice->matchingKeys();
    if (keys.systemId) systemIdIndex_[*keys.systemId] = slice;
    if (keys.rootRelativePath) rootRelativePathIndex_[*keys.rootRelativePath] = slice;
    if (keys.serverPath) rootRelativePathIndex_[*keys.serverPath] = slice;
    if (keys.apiId) apiIdIndex_[*keys.apiId] = slice;
  }

  // Every distinct slice, in the order it was first added.
  const std::vector<std::shared_ptr<Slice>>& slices() const { return slices_; }
  const Index& systemIdIndex() const { return systemIdIndex_; }
  const Index& rootRelativePathIndex() const { return rootRelativePathIndex_; }
  const Index& apiIdIndex() const { return apiIdIndex_; }

 private:
  std::vector<std::shared_ptr<Slice>> slices_;
  Index systemIdIndex_;
  Index rootRelativePathIndex_;
  Index apiIdIndex_;
};

}  // namespace tessary
