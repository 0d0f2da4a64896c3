#pragma once

#include <absl/container/flat_hash_set.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tessary {

// A map from texts to numbers (the slots of a slice matcher) whose entries lie one after another in
// a single block of bytes, each its slot, its length and its text: no allocation and no string
// object per key, and one block to free. Keys are added and re-pointed, never taken out, as the
// matcher's and a listing's are, so an entry's place in the block stays the key's: a caller that
// kept it can tell where a key points without looking the key up.
class TextSlotIndex {
 public:
  using Slot = std::uint32_t;
  // Where a key's entry lies in the block.
  using Entry = std::uint32_t;

  TextSlotIndex();
  TextSlotIndex(TextSlotIndex&&) noexcept = default;
  TextSlotIndex& operator=(TextSlotIndex&&) noexcept = default;

  // Room for `keys` keys, so that the table does not grow while they are added.
  void reserve(std::size_t keys);
  // The key's entry; none when the index lacks the key.
  std::optional<Entry> find(std::string_view key) const;
  bool contains(std::string_view key) const { return entries_.contains(key); }
  // Adds a key the index lacks; answers its entry. Throws std::length_error when the block would
  // pass 4 GiB.
  Entry add(std::string_view key, Slot slot);
  // Throws std::out_of_range for a key the index lacks.
  Slot at(std::string_view key) const;
  std::size_t size() const { return entries_.size(); }

  // An entry found or added here.
  Slot slot(Entry entry) const;
  void setSlot(Entry entry, Slot slot);
  std::string_view key(Entry entry) const;

 private:
  // Hash and equality of the texts the entries hold, also against a text itself.
  struct EntryText {
    using is_transparent = void;
    // The block itself, not its bytes: they move when it grows.
    const std::string* block;
    std::string_view text(Entry entry) const;
    std::string_view text(std::string_view plain) const { return plain; }
  };
  struct EntryHash : EntryText {
    template <typename Key>
    std::size_t operator()(const Key& key) const {
      return std::hash<std::string_view>()(text(key));
    }
  };
  struct EntryEqual : EntryText {
    template <typename A, typename B>
    bool operator()(const A& a, const B& b) const {
      return text(a) == text(b);
    }
  };

  // On the heap, so that the table's pointer to it stays good when the index moves.
  std::unique_ptr<std::string> block_;
  absl::flat_hash_set<Entry, EntryHash, EntryEqual> entries_;
};

}  // namespace tessary
