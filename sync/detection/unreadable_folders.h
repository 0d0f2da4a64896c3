#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tessary {

// The folders below the sync folder that a pass's listing could not read. Nothing whose path lies
// in one of them gets a change in that pass: its items were not seen, so any change would be a
// guess (a deletion, most likely, of everything in it).
class UnreadableFolders {
 public:
  UnreadableFolders() = default;
  // Paths relative to the sync folder, "/" between components.
  explicit UnreadableFolders(const std::vector<std::string>& rootRelativePaths);

  bool empty() const { return folders_.empty(); }
  // Whether `rootRelativePath` is one of the folders or lies below one; names compare in their
  // canonical Unicode form, as the disk, the store and the server may spell one name differently.
  bool hold(std::string_view rootRelativePath) const;

 private:
  std::vector<std::string> folders_;
};

}  // namespace tessary
