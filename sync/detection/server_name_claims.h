#pragma once

#include <absl/container/flat_hash_map.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/next_copy_name.h"
#include "foundation/unicode_text.h"

namespace tessary {

// Server items without a store row, grouped by the local name their server name maps to, so that a
// local item without a row finds every one that could own it: those whose local name is its own
// name, or a name its name is a copy name of ("Plan 2024 copy 2" could be a copy of "Plan 2024" or
// of "Plan 2024 copy"). Names are grouped within a scope: the project slice for a project's files,
// none for projects and for scraps.
template <typename Slice>
class ServerNameClaims {
 public:
  void add(const void* scope, std::string_view localName, std::shared_ptr<Slice> slice) {
    CopyNamePlace place = copyNamePlace(canonicalText(localName));
    auto& group = groups_[Key(scope, std::move(place.root))];
    group.push_back({place.step, std::move(slice)});
    if (group.size() == 2) ++sharedGroups_;
  }

  // Whether two claims share a root anywhere; if not, no local name can have two claimants.
  bool anyShared() const { return sharedGroups_ > 0; }

  // The items that could own `localName` in `scope`, in the order they were added; none when fewer
  // than two share its root.
  std::vector<std::shared_ptr<Slice>> claimants(const void* scope, std::string_view localName) const {
    if (!anyShared()) return {};
    CopyNamePlace place = copyNamePlace(canonicalText(localName));
    const auto found = groups_.find(Key(scope, std::move(place.root)));
    if (found == groups_.end() || found->second.size() < 2) return {};
    std::vector<std::shared_ptr<Slice>> claimants;
    for (const auto& claim : found->second) {
      if (claim.step <= place.step) claimants.push_back(claim.slice);
    }
    return claimants;
  }

 private:
  using Key = std::pair<const void*, std::string>;
  struct Claim {
    // Where the item's own local name stands in its copy-name sequence: a local name further along
    // the sequence can be a copy name of it, one before it cannot.
    std::uint64_t step;
    std::shared_ptr<Slice> slice;
  };

  absl::flat_hash_map<Key, std::vector<Claim>> groups_;
  std::size_t sharedGroups_ = 0;
};

}  // namespace tessary
