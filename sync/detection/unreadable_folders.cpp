#include "sync/detection/unreadable_folders.h"

#include "foundation/unicode_text.h"

namespace tessary {

UnreadableFolders::UnreadableFolders(const std::vector<std::string>& rootRelativePaths) {
  folders_.reserve(rootRelativePaths.size());
  for (const auto& path : rootRelativePaths) folders_.push_back(canonicalText(path));
}

bool UnreadableFolders::hold(std::string_view rootRelativePath) const {
  if (folders_.empty()) return false;
  const std::string path = canonicalText(rootRelativePath);
  for (const auto& folder : folders_) {
    if (path.starts_with(folder) && (path.size() == folder.size() || path[folder.size()] == '/')) return true;
  }
  return false;
}

}  // namespace tessary
