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
    : itemPrefix_(folderKey(syncDirectory) + "/") {
  constexpr std::string_view probe = "a";
  keyedBelowFolder_ =
      fileUrlText(DiskItem(syncDirectory, std::string(probe), false, "", {}).url()) == itemPrefix_ + std::string(probe);
}

void ListedStatusKeys::addItem(const std::filesystem::path& item) {
  const std::string key = fileUrlText(item);
  // Outside the sync folder nothing is kept, listed or not.
  if (!key.starts_with(itemPrefix_)) return;
  keep(std::string_view(key).substr(itemPrefix_.size()));
}

void ListedStatusKeys::addListedItem(const DiskItem& item) {
  if (!keyedBelowFolder_ || item.rootRelativePath().starts_with('/')) return addItem(item.url());
  encoded_.clear();
  appendPercentEncodedPath(encoded_, item.rootRelativePath());
  keep(encoded_);
}

void ListedStatusKeys::keep(std::string_view rest) {
  if (!items_.contains(rest)) items_.add(rest, 0);
}

void ListedStatusKeys::addUnlistedFolder(const std::filesystem::path& folder) {
  unlistedFolders_.push_back(folderKey(folder));
}

bool ListedStatusKeys::keeps(std::string_view key) const {
  if (!key.starts_with(itemPrefix_)) return false;
  if (items_.contains(key.substr(itemPrefix_.size()))) return true;
  for (const auto& folder : unlistedFolders_) {
    if (isAtOrBelow(key, folder)) return true;
  }
  return false;
}

}  // namespace tessary
