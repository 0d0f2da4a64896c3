#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tessary::store {

// Finds the first of a wanted name and its copy names that is not taken. The taken names come from
// the store by prefix: `fetchTakenNames(prefix)` gives every name in scope whose case-folded
// canonical form (caseFoldedText) starts with `prefix`, which is itself case-folded and canonical.
// It may throw; the error goes to the caller.
//
// Copy names do not all share the wanted name's prefix ("Photo copy 2.jpg" is followed by
// "Photo copy 3.jpg", "Notes copy final.txt" by "Notes copy.txt"), so a candidate the fetched names
// do not cover makes a new fetch with the prefix both share. Every returned name has been checked
// against every taken name that could equal it.
class FreeNameSearch {
 public:
  using FetchTakenNames = std::function<std::vector<std::string>(const std::string& foldedPrefix)>;
  using NameTaken = std::function<bool(const std::string&)>;

  FreeNameSearch(FetchTakenNames fetchTakenNames, NameTaken alsoTaken);

  std::string firstFreeName(const std::string& wanted);

 private:
  void fetch(const std::string& foldedPrefix);
  bool isTaken(const std::string& candidate) const;

  FetchTakenNames fetchTakenNames_;
  NameTaken alsoTaken_;
  std::string coveredPrefix_;
  std::vector<std::string> canonicalTakenNames_;
};

}  // namespace tessary::store
