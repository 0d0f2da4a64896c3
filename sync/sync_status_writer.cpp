#include "sync/sync_status_writer.h"

#include <exception>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/error_description.h"
#include "foundation/file_url.h"
#include "foundation/log.h"

namespace tessary {

namespace {

void logWriteFailure(const std::exception& error) {
  Log::sync().warning("Could not write item statuses", LogContext(descriptionForLog(error)));
}

bool isFailure(SyncStatus status) {
  switch (status.value()) {
    case SyncStatus::failed:
    case SyncStatus::failedWithApiError:
    case SyncStatus::failedOverStorageLimit:
    case SyncStatus::failedWithoutPermissions:
    case SyncStatus::failedLargeFileSize:
      return true;
    default:
      return false;
  }
}

// A folder's key: its URL text without a trailing "/".
std::string itemKey(const std::filesystem::path& url) {
  std::string key = fileUrlText(url);
  while (key.size() > 1 && key.back() == '/') key.pop_back();
  return key;
}

using Statuses = std::map<std::string, std::string>;

// The entries at `key` and below it: the item's own, then the run of keys that start with key "/",
// which the map keeps together ('0' follows '/').
std::vector<Statuses::iterator> entriesAtOrBelow(Statuses& statuses, const std::string& key) {
  std::vector<Statuses::iterator> found;
  if (const auto own = statuses.find(key); own != statuses.end()) found.push_back(own);
  const auto end = statuses.lower_bound(key + "0");
  for (auto entry = statuses.lower_bound(key + "/"); entry != end; ++entry) found.push_back(entry);
  return found;
}

}  // namespace

SyncStatusWriter::SyncStatusWriter(defaults::DefaultsSuite& defaults, Clock& clock)
    : defaults_(defaults),
      clock_(clock),
      heldBackTimer_(std::chrono::duration<double>(kHeldBackCheckInterval).count(), clock) {
  heldBackTimer_.setEventHandler([this] { writeHeldBackChanges(); });
}

void SyncStatusWriter::writeSyncStatus(const std::filesystem::path& url, SyncStatus status) noexcept {
  try {
    std::lock_guard lock(mutex_);
    loadLocked();
    std::string key = fileUrlText(url);
    const std::string_view raw = status.rawValue();
    // Every pass confirms the status of each item in step: one the dictionary holds already
    // changes nothing, so an idle pass writes no file.
    if (const auto known = statuses_->find(key); known != statuses_->end() && known->second == raw) return;
    statuses_->insert_or_assign(std::move(key), std::string(raw));
    changedLocked();
  } catch (const std::exception& error) {
    logWriteFailure(error);
  }
}

void SyncStatusWriter::writeInSyncUnlessFailed(const std::filesystem::path& url) noexcept {
  try {
    {
      std::lock_guard lock(mutex_);
      loadLocked();
      const auto known = statuses_->find(fileUrlText(url));
      if (known != statuses_->end()) {
        const auto status = SyncStatus::fromRawValue(known->second);
        if (status && isFailure(*status)) return;
      }
    }
    writeSyncStatus(url, SyncStatus::inSync);
  } catch (const std::exception& error) {
    logWriteFailure(error);
  }
}

void SyncStatusWriter::removeSyncStatuses(const std::filesystem::path& url) noexcept {
  try {
    std::lock_guard lock(mutex_);
    loadLocked();
    const auto found = entriesAtOrBelow(*statuses_, itemKey(url));
    if (found.empty()) return;
    for (const auto& entry : found) statuses_->erase(entry);
    changedLocked();
  } catch (const std::exception& error) {
    logWriteFailure(error);
  }
}

void SyncStatusWriter::moveSyncStatuses(const std::filesystem::path& from, const std::filesystem::path& to) noexcept {
  try {
    std::lock_guard lock(mutex_);
    loadLocked();
    const std::string fromKey = itemKey(from);
    const std::string toKey = itemKey(to);
    if (fromKey == toKey) return;
    // All taken out first: the new places may sort among the old ones.
    std::vector<Statuses::node_type> moved;
    for (const auto& entry : entriesAtOrBelow(*statuses_, fromKey)) moved.push_back(statuses_->extract(entry));
    if (moved.empty()) return;
    for (auto& node : moved) {
      node.key() = toKey + node.key().substr(fromKey.size());
      // An entry at the new place is kept, as the comment in the header says.
      statuses_->insert(std::move(node));
    }
    changedLocked();
  } catch (const std::exception& error) {
    logWriteFailure(error);
  }
}

void SyncStatusWriter::keepOnlyListed(const ListedStatusKeys& listed) noexcept {
  try {
    std::lock_guard lock(mutex_);
    loadLocked();
    const auto dropped = std::erase_if(*statuses_, [&](const auto& entry) { return !listed.keeps(entry.first); });
    if (dropped > 0) changedLocked();
  } catch (const std::exception& error) {
    logWriteFailure(error);
  }
}

void SyncStatusWriter::loadLocked() {
  if (statuses_) return;
  // Anything but a dictionary of texts (absent, damaged, another type) starts a new one.
  statuses_ = defaults_.stringDictionary(kStatusDictKey).value_or(Statuses{});
}

void SyncStatusWriter::changedLocked() {
  hasUnwrittenChanges_ = true;
  if (mayWriteLocked()) {
    writeLocked();
  } else {
    heldBackTimer_.resume();
  }
}

void SyncStatusWriter::flush() noexcept {
  try {
    std::lock_guard lock(mutex_);
    if (hasUnwrittenChanges_) writeLocked();
  } catch (const std::exception& error) {
    logWriteFailure(error);
  }
}

void SyncStatusWriter::reset() noexcept {
  std::lock_guard lock(mutex_);
  // Empty rather than unread: a suite not yet removed must not hand the old statuses back either.
  statuses_.emplace();
  hasUnwrittenChanges_ = false;
  heldBackTimer_.suspend();
}

void SyncStatusWriter::writeHeldBackChanges() noexcept {
  try {
    std::lock_guard lock(mutex_);
    // Every step that leaves nothing held back suspends the timer; a tick already under way when
    // it did finds nothing to write.
    if (hasUnwrittenChanges_ && mayWriteLocked()) writeLocked();
  } catch (const std::exception& error) {
    logWriteFailure(error);
  }
}

bool SyncStatusWriter::mayWriteLocked() const {
  return !lastWrite_ || clock_.monotonicNow() - *lastWrite_ >= kMinimumWriteInterval;
}

void SyncStatusWriter::writeLocked() {
  // Stamped before the attempt, so a failing file is retried no more than once a second either.
  lastWrite_ = clock_.monotonicNow();
  // Whatever the outcome, nothing is held back by the once-a-second rule any more: changes left by
  // a failed write wait for the next change or flush, so a file that stays unwritable is not
  // retried (and logged) every second while nothing happens.
  heldBackTimer_.suspend();
  defaults::DefaultsDictionary dictionary;
  for (const auto& [key, raw] : *statuses_) dictionary.emplace(key, defaults::DefaultsValue{raw});
  defaults_.set(defaults::DefaultsDictionary{
      {kStatusDictKey, defaults::DefaultsValue{std::move(dictionary)}},
      {kStatusDictUpdateTimeKey, defaults::DefaultsValue{clock_.now()}},
  });
  hasUnwrittenChanges_ = false;
}

}  // namespace tessary
