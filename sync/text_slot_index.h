#pragma once

#include <absl/container/flat_hash_map.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tessary {

// A map from texts to numbers (the slots of a slice matcher) whose texts lie one after another in
// a single block of bytes: no allocation and no string object per key, and one block to free. Keys
// are added and re-pointed, never taken out, as the matcher's and a listing's are.
class TextSlotIndex {
 public:
  using Slot = std::uint32_t;

  TextSlotIndex();
  TextSlotIndex(TextSlotIndex&&) noexcept = default;
  TextSlotIndex& operator=(TextSlotIndex&&) noexcept = default;

  // Room for `keys` keys, so that the table does not grow while they are added.
  void reserve(std::size_t keys);
  // The slot the key leads to, which the caller may re-point; none when the index lacks the key.
  Slot* find(std::string_view key);
  bool contains(std::string_view key) const { return slots_.contains(key); }
  // Adds a key the index lacks. Throws std::length_error when the block would pass 4 GiB.
  void add(std::string_view key, Slot slot);
  // Throws std::out_of_range for a key the index lacks.
  Slot at(std::string_view key) const;
  std::size_t size() const { return slots_.size(); }

 private:
  // Where a key lies in the block.
  struct KeySpan {
    std::uint32_t offset;
    std::uint32_t length;
  };
  // Hash and equality of the texts the spans name, also against a text itself.
  struct SpanText {
    using is_transparent = void;
    // The block itself, not its bytes: they move when it grows.
    const std::string* keys;
    std::string_view text(KeySpan span) const { return std::string_view(*keys).substr(span.offset, span.length); }
    std::string_view text(std::string_view plain) const { return plain; }
  };
  struct SpanHash : SpanText {
    template <typename Key>
    std::size_t operator()(const Key& key) const {
      return std::hash<std::string_view>()(text(key));
    }
  };
  struct SpanEqual : SpanText {
    template <typename A, typename B>
    bool operator()(const A& a, const B& b) const {
      return text(a) == text(b);
    }
  };

  // On the heap, so that the table's pointer to it stays good when the index moves.
  std::unique_ptr<std::string> keys_;
  absl::flat_hash_map<KeySpan, Slot, SpanHash, SpanEqual> slots_;
};

}  // namespace tessary
