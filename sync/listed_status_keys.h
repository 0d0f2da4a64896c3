#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sync/disk_item.h"
#include "sync/text_slot_index.h"

namespace tessary {

// The items one listing of a sync folder saw, keyed as "StatusDict" keys them (fileUrlText), and
// the folders below it whose contents the listing did not read. The status writer keeps the entries
// this names and drops every other: one of an item that is gone, or of another sync folder.
//
// Held for a whole pass beside a listing of a hundred thousand items: each item's key is kept
// without the sync folder's part, which they all share, in one block of bytes, not a string of its
// own.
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
  // Keeps the key's part after the sync folder's, unless it is kept already.
  void keep(std::string_view rest);

  // The sync folder's URL text followed by "/": every key this listing can keep starts with it.
  std::string itemPrefix_;
  // Whether an item's key is the prefix followed by its encoded path below the sync folder; found
  // once on a probe item, so that no spelling of the folder's path can make the two differ.
  bool keyedBelowFolder_ = false;
  // The keys' parts after the sync folder's; their slots are not used.
  TextSlotIndex items_;
  // The key of the listed item being added, made here to spare an allocation per item.
  std::string encoded_;
  std::vector<std::string> unlistedFolders_;
};

}  // namespace tessary
