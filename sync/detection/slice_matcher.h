#pragma once

#include <absl/container/flat_hash_map.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "sync/detection/file_number_key.h"
#include "sync/detection/state_slice_common.h"
#include "sync/text_slot_index.h"

namespace tessary {

// Groups the slices of one kind so that the records of one item end in one slice. A new slice is
// offered, key by key (file number, path, server id), to the one slice each index holds for that
// key; the first that takes it over wins, else the new slice stands on its own. Hash maps keep
// detection linear in the number of records. The indexes hold each slice's place in the list of
// slices (its slot), not a shared owner: a look-up and a re-pointed key then cost no reference
// count, and an index entry is half the size. Slices are never taken out of the list, so a slot
// stays the slice's for the matcher's life.
template <StateSliceProtocol Slice>
class SliceMatcher {
 public:
  // Open addressing, no node per key, and the texts of the keys in one block of bytes: a look-up
  // costs a cache miss or so less, and the indexes are a few large blocks to free instead of one or
  // two per key. Each slot keeps the entries its slice's text keys were last registered at: a merge
  // registers the merged slice's keys again, and most of them still lead to it, which the entry
  // tells without a look-up.
  using Slot = TextSlotIndex::Slot;
  using Index = TextSlotIndex;
  using FileNumberIndex = absl::flat_hash_map<FileNumberKey, Slot, FileNumberKey::Hash>;

  // An index as its readers see it: each key leads to its slice.
  template <typename Map>
  class IndexView {
   public:
    IndexView(const Map& index, const std::vector<std::shared_ptr<Slice>>& slices) : index_(index), slices_(slices) {}
    // Throws std::out_of_range for a key the index does not hold.
    template <typename Key>
    const std::shared_ptr<Slice>& at(const Key& key) const {
      return slices_[index_.at(key)];
    }
    std::size_t size() const { return index_.size(); }

   private:
    const Map& index_;
    const std::vector<std::shared_ptr<Slice>>& slices_;
  };

  // Makes room for about `items` items, so that the indexes do not grow (and rehash) while
  // matching.
  void reserve(std::size_t items) {
    slices_.reserve(items);
    registered_.reserve(items);
    systemIdIndex_.reserve(items);
    rootRelativePathIndex_.reserve(items);
    apiIdIndex_.reserve(items);
  }

  // The slice that now holds the new slice's records: one it was merged into, or the new slice
  // itself, added.
  std::shared_ptr<Slice> match(std::shared_ptr<Slice> slice) {
    MatchingKeyTexts& keys = offeredKeys_;
    slice->writeMatchingKeys(keys);
    // Keys looked up and not found, which a new slice then adds without looking again.
    bool absent[kKinds] = {};
    if (keys.systemId) {
      if (const auto found = systemIdIndex_.find(*keys.systemId); found != systemIdIndex_.end()) {
        const FoundKey foundKey{.kind = kSystemId, .systemId = &*keys.systemId, .text = {}};
        if (auto merged = mergeInto(found->second, *slice, foundKey)) {
          return merged;
        }
      } else {
        absent[kSystemId] = true;
      }
    }
    const std::tuple<Kind, const MatchingKeyTexts::Text*, Index*> lookups[] = {
        {kRootRelativePath, &keys.rootRelativePath, &rootRelativePathIndex_},
        {kApiId, &keys.apiId, &apiIdIndex_},
    };
    for (const auto& [kind, key, index] : lookups) {
      if (!*key) continue;
      const auto found = index->find(**key);
      if (!found) {
        absent[kind] = true;
        continue;
      }
      if (auto merged = mergeInto(index->slot(*found), *slice, {.kind = kind, .text = **key})) return merged;
    }
    // A server record finds a row that never learnt its server id (an upload cut short after the
    // server took the file) by the path the item has in the sync folder; rows that know their id
    // are found by it alone.
    if constexpr (requires(Slice& candidate) { candidate.awaitsServerRecord(); }) {
      if (keys.serverPath) {
        const auto found = rootRelativePathIndex_.find(*keys.serverPath);
        if (!found) {
          absent[kServerPath] = true;
        } else if (const Slot existing = rootRelativePathIndex_.slot(*found); slices_[existing]->awaitsServerRecord()) {
          if (auto merged = mergeInto(existing, *slice, {.kind = kRootRelativePath, .text = *keys.serverPath})) {
            return merged;
          }
        }
      }
    }
    const Slot slot = append(slice);
    if (keys.systemId) {
      if (absent[kSystemId]) {
        systemIdIndex_.emplace(*keys.systemId, slot);
      } else {
        point(systemIdIndex_, *keys.systemId, slot);
      }
    }
    const std::tuple<Kind, const MatchingKeyTexts::Text*> texts[] = {
        {kRootRelativePath, &keys.rootRelativePath}, {kServerPath, &keys.serverPath}, {kApiId, &keys.apiId}};
    for (const auto& [kind, key] : texts) {
      if (!*key) continue;
      Index& index = kind == kApiId ? apiIdIndex_ : rootRelativePathIndex_;
      Entry& registered = registeredEntry(slot, kind);
      if (absent[kind]) {
        registered = index.add(**key, slot);
      } else {
        point(index, **key, slot, registered);
      }
    }
    return slice;
  }

  // Adds the slice as one of its own, without offering it to another, and points its keys at it.
  void add(std::shared_ptr<Slice> slice) {
    const Slot slot = append(std::move(slice));
    registerExcept(slot, {});
  }

  // Whether the slice's file number or path finds a slice that holds a store row: the item has a
  // row, which the ordinary match pairs it with.
  bool findsRow(const Slice& slice) {
    MatchingKeyTexts& keys = offeredKeys_;
    slice.writeMatchingKeys(keys);
    if (keys.systemId) {
      if (const auto found = systemIdIndex_.find(*keys.systemId);
          found != systemIdIndex_.end() && slices_[found->second]->cd) {
        return true;
      }
    }
    if (keys.rootRelativePath) {
      const auto found = rootRelativePathIndex_.find(*keys.rootRelativePath);
      if (found && slices_[rootRelativePathIndex_.slot(*found)]->cd) return true;
    }
    return false;
  }

  // Points each present key of the slice, one this matcher holds, at it, replacing what the index
  // held for the key. A key that already points at the slice is left as it is. Throws
  // std::logic_error for a slice the matcher does not hold: no key may lead outside its list.
  void register_(const std::shared_ptr<Slice>& slice) { registerExcept(slotOf(*slice), {}); }

  // Every distinct slice, in the order it was first added.
  const std::vector<std::shared_ptr<Slice>>& slices() const { return slices_; }
  IndexView<FileNumberIndex> systemIdIndex() const { return {systemIdIndex_, slices_}; }
  IndexView<Index> rootRelativePathIndex() const { return {rootRelativePathIndex_, slices_}; }
  IndexView<Index> apiIdIndex() const { return {apiIdIndex_, slices_}; }

 private:
  enum Kind : std::size_t { kSystemId, kRootRelativePath, kApiId, kServerPath, kKinds };
  using Entry = TextSlotIndex::Entry;
  static constexpr Entry kNoEntry = UINT32_MAX;
  // The text keys' entries of one slot, by kind from kRootRelativePath on.
  using TextEntries = std::array<Entry, kKinds - kRootRelativePath>;

  // A key by which a slice was just found in its index, so known to point at it.
  struct FoundKey {
    Kind kind = kKinds;
    const FileNumberKey* systemId = nullptr;
    // For the path index (a path or a server path) and the id index.
    std::string_view text;
  };

  // Adds the slice to the list; answers its slot, which the slice keeps.
  Slot append(std::shared_ptr<Slice> slice) {
    const auto slot = static_cast<Slot>(slices_.size());
    slice->matcherSlot = slot;
    slices_.push_back(std::move(slice));
    registered_.push_back({kNoEntry, kNoEntry, kNoEntry});
    return slot;
  }

  Slot slotOf(const Slice& slice) const {
    const Slot slot = slice.matcherSlot;
    if (slot >= slices_.size() || slices_[slot].get() != &slice) {
      throw std::logic_error("A slice was registered with a matcher that does not hold it");
    }
    return slot;
  }

  // The slice at `existing` once it took over the records of `slice`, with its keys registered;
  // none when it refused them. Takes the slot by value: registering may move the index entry it
  // was read from.
  std::shared_ptr<Slice> mergeInto(Slot existing, Slice& slice, const FoundKey& foundBy) {
    if (!slices_[existing]->merge(slice)) return nullptr;
    // Its keys may be fuller now; the old ones keep pointing to it as well.
    registerExcept(existing, foundBy);
    return slices_[existing];
  }

  // register_, leaving out the key it was found by when the slice still has it (it points at the
  // slice already).
  void registerExcept(Slot slot, const FoundKey& known) {
    MatchingKeyTexts& keys = mergedKeys_;
    slices_[slot]->writeMatchingKeys(keys);
    if (keys.systemId && !(known.kind == kSystemId && *known.systemId == *keys.systemId)) {
      point(systemIdIndex_, *keys.systemId, slot);
    }
    const bool pathKnown = known.kind == kRootRelativePath;
    if (keys.rootRelativePath && !(pathKnown && known.text == *keys.rootRelativePath)) {
      point(rootRelativePathIndex_, *keys.rootRelativePath, slot, registeredEntry(slot, kRootRelativePath));
    }
    if (keys.serverPath && !(pathKnown && known.text == *keys.serverPath)) {
      point(rootRelativePathIndex_, *keys.serverPath, slot, registeredEntry(slot, kServerPath));
    }
    if (keys.apiId && !(known.kind == kApiId && known.text == *keys.apiId)) {
      point(apiIdIndex_, *keys.apiId, slot, registeredEntry(slot, kApiId));
    }
  }

  // The entry at which the slot's slice last registered its text key of this kind.
  Entry& registeredEntry(Slot slot, Kind kind) { return registered_[slot][kind - kRootRelativePath]; }

  static void point(FileNumberIndex& index, const FileNumberKey& key, Slot slot) {
    index.insert_or_assign(key, slot);
  }

  // The key's own text is made only when the index does not hold the key yet. `registered` is the
  // entry the slot's slice last registered for this kind of key, which is kept: when it is the
  // key's and still leads to the slot, the key points there already and is not looked up.
  static void point(Index& index, std::string_view key, Slot slot, Entry& registered) {
    if (registered != kNoEntry && index.slot(registered) == slot && index.key(registered) == key) return;
    if (const auto found = index.find(key)) {
      index.setSlot(*found, slot);
      registered = *found;
      return;
    }
    registered = index.add(key, slot);
  }

  std::vector<std::shared_ptr<Slice>> slices_;
  // Per slot, the entries of its text keys (a path, a server path, a server id) as its slice last
  // registered them; kNoEntry for none.
  std::vector<TextEntries> registered_;
  FileNumberIndex systemIdIndex_;
  Index rootRelativePathIndex_;
  Index apiIdIndex_;
  // The keys of the slice being offered and of the slice that took it, rewritten for every slice.
  MatchingKeyTexts offeredKeys_;
  MatchingKeyTexts mergedKeys_;
};

}  // namespace tessary
