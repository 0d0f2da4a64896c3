#include "sync/listed_status_keys.h"

#include "foundation/file_url.h"

namespace tessary {

namespace {

// The path's URL text without a trailing "/", the form in which the dictionary keys a folder.
std::string folderKey(const std::filesystem::path& folder) {
  std::string key = fileUrlText(folder);
  while (key.size() > 1 && key.back() == '/') key.pop_back();
  return key;
}

bool isAtOrBelow(std::string_view key, std::string_view folder) {
  return key.starts_with(folder) && (key.size() == folder.size() || key[folder.size()] == '/');
}

}  // namespace

ListedStatusKeys::ListedStatusKeys(const std::filesystem::path& syncDirectory)
    : itemPrefix_(folderKey(syncDirectory) + "/") {}

void ListedStatusKeys::addItem(const std::filesystem::path& item) { items_.insert(fileUrlText(item)); }

void ListedStatusKeys::addUnlistedFolder(const std::filesystem::path& folder) {
  unlistedFolders_.push_back(folderKey(folder));
}

bool ListedStatusKeys::keeps(const std::string& key) const {
  if (!key.starts_with(itemPrefix_)) return false;
  if (items_.contains(key)) return true;
  for (const auto& folder : unlistedFolders_) {
    if (isAtOrBelow(key, folder)) return true;
  }
  return false;
}

}  // namespace tessary
