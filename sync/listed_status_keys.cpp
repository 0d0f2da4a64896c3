#include "sync/listed_status_keys.h"

#include <limits>
#include <stdexcept>

#include <absl/hash/hash.h>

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

std::size_t ListedStatusKeys::SpanHash::operator()(KeySpan span) const { return (*this)(text(span)); }

std::size_t ListedStatusKeys::SpanHash::operator()(std::string_view text) const {
  return absl::Hash<std::string_view>{}(text);
}

ListedStatusKeys::ListedStatusKeys(const std::filesystem::path& syncDirectory)
    : itemPrefix_(folderKey(syncDirectory) + "/"),
      itemKeys_(std::make_unique<std::string>()),
      items_(0, SpanHash{{itemKeys_.get()}}, SpanEqual{{itemKeys_.get()}}) {}

void ListedStatusKeys::addItem(const std::filesystem::path& item) {
  const std::string key = fileUrlText(item);
  // Outside the sync folder nothing is kept, listed or not.
  if (!key.starts_with(itemPrefix_)) return;
  const std::string_view rest = std::string_view(key).substr(itemPrefix_.size());
  if (items_.contains(rest)) return;
  if (rest.size() > std::numeric_limits<std::uint32_t>::max() - itemKeys_->size()) {
    throw std::length_error("ListedStatusKeys: keys too long");
  }
  const KeySpan span{static_cast<std::uint32_t>(itemKeys_->size()), static_cast<std::uint32_t>(rest.size())};
  itemKeys_->append(rest);
  items_.insert(span);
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
