#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <absl/container/flat_hash_set.h>

namespace tessary {

// The items one listing of a sync folder saw, keyed as "StatusDict" keys them (fileUrlText), and
// the folders below it whose contents the listing did not read. The status writer keeps the entries
// this names and drops every other: one of an item that is gone, or of another sync folder.
class ListedStatusKeys {
 public:
  explicit ListedStatusKeys(const std::filesystem::path& syncDirectory);

  void addItem(const std::filesystem::path& item);
  // A folder whose contents were left out of the listing: the entries of the folder and of
  // everything below it stay, as nothing is known about those items.
  void addUnlistedFolder(const std::filesystem::path& folder);

  // Whether the entry under `key` stays: a listed item, or one inside an unlisted folder.
  bool keeps(const std::string& key) const;

 private:
  // The sync folder's URL text followed by "/": every key this listing can keep starts with it.
  std::string itemPrefix_;
  absl::flat_hash_set<std::string> items_;
  std::vector<std::string> unlistedFolders_;
};

}  // namespace tessary
