#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <absl/container/flat_hash_set.h>

#include "sync/disk_item.h"

namespace tessary {

// The items one listing of a sync folder saw, keyed as "StatusDict" keys them (fileUrlText), and
// the folders below it whose contents the listing did not read. The status writer keeps the entries
// this names and drops every other: one of an item that is gone, or of another sync folder.
//
// Held for a whole pass beside a listing of a hundred thousand items: each item's key is kept
// without the sync folder's part, which they all share, in one block of bytes, and the set holds
// where each lies, not a string of its own.
class ListedStatusKeys {
 public:
  explicit ListedStatusKeys(const std::filesystem::path& syncDirectory);

  void addItem(const std::filesystem::path& item);
  // An item the listing of this sync folder made: its key is made from its path below the folder,
  // without its absolute path, where that gives the same key.
  void addListedItem(const DiskItem& item);
  // A folder whose contents were left out of the listing: the entries of the folder and of
  // everything below it stay, as nothing is known about those items.
  void addUnlistedFolder(const std::filesystem::path& folder);

  // Whether the entry under `key` stays: a listed item, or one inside an unlisted folder.
  bool keeps(std::string_view key) const;

 private:
  // Where a key's part after the sync folder's lies in the block.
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
    std::size_t operator()(KeySpan span) const;
    std::size_t operator()(std::string_view text) const;
  };
  struct SpanEqual : SpanText {
    template <typename A, typename B>
    bool operator()(const A& a, const B& b) const {
      return text(a) == text(b);
    }
  };

  // Keeps the key whose part after the sync folder's was just appended to the block from `start`
  // on, unless it is kept already.
  void keepAppended(std::size_t start);

  // The sync folder's URL text followed by "/": every key this listing can keep starts with it.
  std::string itemPrefix_;
  // Whether an item's key is the prefix followed by its encoded path below the sync folder; found
  // once on a probe item, so that no spelling of the folder's path can make the two differ.
  bool keyedBelowFolder_ = false;
  // On the heap, so that the set's pointer to it stays good when the keys move.
  std::unique_ptr<std::string> itemKeys_;
  absl::flat_hash_set<KeySpan, SpanHash, SpanEqual> items_;
  std::vector<std::string> unlistedFolders_;
};

}  // namespace tessary
