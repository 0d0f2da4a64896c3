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
      items_(0, SpanHash{{itemKeys_.get()}}, SpanEqual{{itemKeys_.get()}}) {
  constexpr std::string_view probe = "a";
  keyedBelowFolder_ =
      fileUrlText(DiskItem(syncDirectory, std::string(probe), false, "", {}).url()) == itemPrefix_ + std::string(probe);
}

void ListedStatusKeys::addItem(const std::filesystem::path& item) {
  const std::string key = fileUrlText(item);
  // Outside the sync folder nothing is kept, listed or not.
  if (!key.starts_with(itemPrefix_)) return;
  const std::size_t start = itemKeys_->size();
  itemKeys_->append(key, itemPrefix_.size());
  keepAppended(start);
}

void ListedStatusKeys::addListedItem(const DiskItem& item) {
  if (!keyedBelowFolder_ || item.rootRelativePath().starts_with('/')) return addItem(item.url());
  const std::size_t start = itemKeys_->size();
  appendPercentEncodedPath(*itemKeys_, item.rootRelativePath());
  keepAppended(start);
}

void ListedStatusKeys::keepAppended(std::size_t start) {
  const std::size_t length = itemKeys_->size() - start;
  if (items_.contains(std::string_view(*itemKeys_).substr(start, length))) {
    itemKeys_->resize(start);
    return;
  }
  if (itemKeys_->size() > std::numeric_limits<std::uint32_t>::max()) {
    itemKeys_->resize(start);
    throw std::length_error("ListedStatusKeys: keys too long");
  }
  items_.insert(KeySpan{static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(length)});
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
