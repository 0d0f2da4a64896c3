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
    if (!statuses_) {
      // Anything but a dictionary of texts (absent, damaged, another type) starts a new one.
      statuses_ = defaults_.stringDictionary(kStatusDictKey).value_or(std::map<std::string, std::string>{});
    }
    std::string key = fileUrlText(url);
    const std::string_view raw = status.rawValue();
    // Every pass confirms the status of each item in step: one the dictionary holds already
    // changes nothing, so an idle pass writes no file.
    if (const auto known = statuses_->find(key); known != statuses_->end() && known->second == raw) return;
    statuses_->insert_or_assign(std::move(key), std::string(raw));
    hasUnwrittenChanges_ = true;
    if (mayWriteLocked()) {
      writeLocked();
    } else {
      heldBackTimer_.resume();
    }
  } catch (const std::exception& error) {
    logWriteFailure(error);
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
