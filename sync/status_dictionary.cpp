#include "sync/status_dictionary.h"

#include <algorithm>
#include <utility>

#include "foundation/sync_status.h"

namespace tessary {

namespace {

// A key as its folder's text, up to and with its last "/", and the name after it. A key without a
// "/" is all name.
struct SplitKey {
  std::string_view folder;
  std::string_view name;
};

// Folders' blocks up to this size lie in the pool's large blocks; a larger one (the names of a
// folder of a few hundred items) is a large block of its own.
constexpr std::size_t kLargestPooledBlock = 4096;

SplitKey split(std::string_view key) {
  const auto lastSlash = key.rfind('/');
  const std::size_t folderLength = lastSlash == std::string_view::npos ? 0 : lastSlash + 1;
  return {key.substr(0, folderLength), key.substr(folderLength)};
}

}  // namespace

StatusDictionary::StatusDictionary()
    : pool_(std::make_unique<std::pmr::unsynchronized_pool_resource>(
          std::pmr::pool_options{.max_blocks_per_chunk = 0, .largest_required_pool_block = kLargestPooledBlock})),
      folders_(std::less<>(), pool_.get()) {
  for (const auto status : SyncStatus::allCases()) statusTexts_.emplace_back(status.rawValue());
}

StatusDictionary& StatusDictionary::operator=(StatusDictionary&& other) noexcept {
  if (this == &other) return *this;
  // The folders first: they give their blocks back to this dictionary's pool before it goes.
  folders_ = std::move(other.folders_);
  pool_ = std::move(other.pool_);
  lastFolder_.forget();
  statusTexts_ = std::move(other.statusTexts_);
  return *this;
}

std::optional<std::string_view> StatusDictionary::find(std::string_view key) const {
  const auto [folderText, name] = split(key);
  const auto folder = folders_.find(folderText);
  if (folder == folders_.end()) return std::nullopt;
  const auto status = folder->second.find(name);
  if (!status) return std::nullopt;
  return statusTexts_[*status];
}

bool StatusDictionary::set(std::string_view key, std::string_view status) {
  const auto number = statusNumber(status);
  const auto [folderText, name] = split(key);
  return folderToSet(folderText).set(name, number);
}

FolderStatuses& StatusDictionary::folderToSet(std::string_view folderText) {
  if (lastFolder_.entries && lastFolder_.text == folderText) return *lastFolder_.entries;
  auto folder = folders_.find(folderText);
  if (folder == folders_.end()) {
    folder = folders_.try_emplace(FolderText(folderText, pool_.get()), FolderStatuses(pool_.get())).first;
  }
  lastFolder_.text.assign(folderText);
  lastFolder_.entries = &folder->second;
  return folder->second;
}

std::size_t StatusDictionary::removeAtOrBelow(std::string_view key) {
  lastFolder_.forget();
  std::size_t removed = removeOwnEntry(key) ? 1 : 0;
  const auto [first, last] = foldersBelow(key);
  for (auto folder = first; folder != last; ++folder) removed += folder->second.size();
  folders_.erase(first, last);
  return removed;
}

bool StatusDictionary::moveAtOrBelow(std::string_view from, std::string_view to) {
  lastFolder_.forget();
  // All taken out first: the new places may lie among the old ones.
  const auto own = removeOwnEntry(from);
  std::vector<std::pair<std::string, FolderStatuses>> below;
  const auto [first, last] = foldersBelow(from);
  for (auto folder = first; folder != last; ++folder) {
    below.emplace_back(std::string_view(folder->first).substr(from.size()), std::move(folder->second));
  }
  folders_.erase(first, last);
  if (!own && below.empty()) return false;

  const auto [toFolderText, toName] = split(to);
  if (own) {
    auto folder = folders_.find(toFolderText);
    if (folder == folders_.end()) {
      folder = folders_.try_emplace(FolderText(toFolderText, pool_.get()), FolderStatuses(pool_.get())).first;
    }
    folder->second.addUnlessPresent(toName, *own);
  }
  for (auto& [rest, entries] : below) {
    FolderText folderText(to, pool_.get());
    folderText.append(rest);
    const auto folder = folders_.find(folderText);
    if (folder == folders_.end()) {
      folders_.try_emplace(std::move(folderText), std::move(entries));
      continue;
    }
    // A folder that has entries already keeps them: they were written for the items there now.
    entries.forEach([&](std::string_view name, FolderStatuses::Status status) {
      folder->second.addUnlessPresent(name, status);
    });
  }
  return true;
}

std::size_t StatusDictionary::keepOnly(const std::function<bool(std::string_view key)>& keeps) {
  lastFolder_.forget();
  std::size_t removed = 0;
  std::string key;
  for (auto folder = folders_.begin(); folder != folders_.end();) {
    removed += folder->second.removeIf([&](std::string_view name, FolderStatuses::Status) {
      key.assign(folder->first).append(name);
      return !keeps(key);
    });
    folder = folder->second.empty() ? folders_.erase(folder) : std::next(folder);
  }
  return removed;
}

void StatusDictionary::forEach(const std::function<void(std::string_view key, std::string_view status)>& visit) const {
  std::string key;
  for (const auto& [folderText, entries] : folders_) {
    entries.forEach([&](std::string_view name, FolderStatuses::Status status) {
      key.assign(folderText).append(name);
      visit(key, statusTexts_[status]);
    });
  }
}

FolderStatuses::Status StatusDictionary::statusNumber(std::string_view text) {
  const auto known = std::find(statusTexts_.begin(), statusTexts_.end(), text);
  if (known != statusTexts_.end()) return static_cast<FolderStatuses::Status>(known - statusTexts_.begin());
  statusTexts_.emplace_back(text);
  return static_cast<FolderStatuses::Status>(statusTexts_.size() - 1);
}

std::pair<StatusDictionary::Folders::iterator, StatusDictionary::Folders::iterator> StatusDictionary::foldersBelow(
    std::string_view key) {
  // The folders of the keys that start with key "/" sort together, up to key "0" ('0' follows '/').
  std::string bound = std::string(key) + "/";
  const auto first = folders_.lower_bound(std::string_view(bound));
  bound.back() = '0';
  return {first, folders_.lower_bound(std::string_view(bound))};
}

std::optional<FolderStatuses::Status> StatusDictionary::removeOwnEntry(std::string_view key) {
  lastFolder_.forget();
  const auto [folderText, name] = split(key);
  const auto folder = folders_.find(folderText);
  if (folder == folders_.end()) return std::nullopt;
  const auto status = folder->second.remove(name);
  if (folder->second.empty()) folders_.erase(folder);
  return status;
}

}  // namespace tessary
