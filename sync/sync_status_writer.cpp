#include "sync/sync_status_writer.h"

#include <exception>
#include <string>
#include <string_view>
#include <utility>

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

}  // namespace

SyncStatusWriter::SyncStatusWriter(defaults::DefaultsSuite& defaults, Clock& clock)
    : defaults_(defaults),
      clock_(clock),
      heldBackTimer_(std::chrono::duration<double>(kHeldBackCheckInterval).count(), clock) {
  heldBackTimer_.setEventHandler([this] { writeHeldBackChanges(); });
}

void SyncStatusWriter::writeSyncStatus(const std::filesystem::path& url, SyncStatus status) noexcept {
  try {
    writeSyncStatusOfKey(fileUrlText(url), status);
  } catch (const std::exception& error) {
    logWriteFailure(error);
  }
}

void SyncStatusWriter::writeSyncStatus(const DiskItem& item, SyncStatus status) noexcept {
  try {
    writeSyncStatusOfKey(item.urlText(), status);
  } catch (const std::exception& error) {
    logWriteFailure(error);
  }
}

void SyncStatusWriter::writeSyncStatusOfKey(std::string_view key, SyncStatus status) {
  std::lock_guard lock(mutex_);
  loadLocked();
  // Every pass confirms the status of each item in step: one the dictionary holds already
  // changes nothing, so an idle pass writes no file.
  if (statuses_->set(key, status.rawValue())) changedLocked();
}

void SyncStatusWriter::writeInSyncUnlessFailed(const std::filesystem::path& url) noexcept {
  try {
    {
      std::lock_guard lock(mutex_);
      loadLocked();
      if (const auto known = statuses_->find(fileUrlText(url))) {
        const auto status = SyncStatus::fromRawValue(*known);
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
    if (statuses_->removeAtOrBelow(itemKey(url)) > 0) changedLocked();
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
    if (statuses_->moveAtOrBelow(fromKey, toKey)) changedLocked();
  } catch (const std::exception& error) {
    logWriteFailure(error);
  }
}

void SyncStatusWriter::keepOnlyListed(const ListedStatusKeys& listed) noexcept {
  try {
    std::lock_guard lock(mutex_);
    loadLocked();
    if (statuses_->keepOnly([&](std::string_view key) { return listed.keeps(key); }) > 0) changedLocked();
  } catch (const std::exception& error) {
    logWriteFailure(error);
  }
}

void SyncStatusWriter::loadLocked() {
  if (statuses_) return;
  // Anything but a dictionary of texts (absent, damaged, another type) starts a new one.
  StatusDictionary statuses;
  if (const auto read = defaults_.stringDictionary(kStatusDictKey)) {
    for (const auto& [key, status] : *read) statuses.set(key, status);
  }
  // Only a complete dictionary counts as read: a write must never drop entries of the file.
  statuses_ = std::move(statuses);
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
  // Written as it is read from the entries: a copy of them all, once a second while a first sync
  // of many files runs, would be most of what the pass allocates.
  defaults_.setTextDictionary(
      kStatusDictKey, [this](const auto& visit) { statuses_->forEach(visit); },
      {{kStatusDictUpdateTimeKey, defaults::DefaultsValue{clock_.now()}}});
  hasUnwrittenChanges_ = false;
}

}  // namespace tessary
