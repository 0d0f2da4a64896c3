#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/clock.h"
#include "foundation/defaults_suite.h"
#include "foundation/repeating_timer.h"
#include "foundation/sync_status.h"
#include "sync/disk_item.h"
#include "sync/listed_status_keys.h"
#include "sync/status_dictionary.h"

namespace tessary {

// Publishes item statuses for the badge extension: "StatusDict" maps an item's file URL text
// (fileUrlText) to its status's raw text, and "StatusDictUpdateTime" says when the dictionary was
// last written. The process has one writer. It keeps the dictionary in memory and replaces the
// shared file at most about once a second, plus at flush (the end of every pass), so a pass over
// many items does not rewrite an ever larger file once per item. A change held back by that rule is
// written by a timer once the second is over, so a badge does not wait for the end of a long
// transfer; the timer runs only while something is held back. Both keys go into one atomic
// replacement, so a reader always sees a complete dictionary with its time. An entry goes with its
// item: a change that removes or moves an item removes or moves its entry (a folder's with those of
// everything below it), and each pass drops the entries of items its listing did not see.
class SyncStatusWriter {
 public:
  static constexpr const char* kStatusDictKey = "StatusDict";
  static constexpr const char* kStatusDictUpdateTimeKey = "StatusDictUpdateTime";
  static constexpr Clock::Duration kMinimumWriteInterval = std::chrono::seconds(1);
  // How often the timer looks whether held-back changes may be written: they reach the file at
  // most this long after the second is over.
  static constexpr Clock::Duration kHeldBackCheckInterval = std::chrono::milliseconds(100);

  // `defaults` is the app-group suite in the app. Both must outlive the writer.
  SyncStatusWriter(defaults::DefaultsSuite& defaults, Clock& clock);

  // Records `status` for the item at `url` (an absolute path). Writes the file at once unless it
  // was written less than a second ago; then the entry is held back until the second is over. A
  // status the dictionary holds for the item already (also one read from the file) is no change
  // and writes nothing. Never throws.
  void writeSyncStatus(const std::filesystem::path& url, SyncStatus status) noexcept;
  // The same for a listed item, whose key is made without its absolute path.
  void writeSyncStatus(const DiskItem& item, SyncStatus status) noexcept;

  // Records "Synced" for the item at `url` unless it shows a failure (one of the failed statuses),
  // which stays. For a project folder whose files are not all in step yet. Never throws.
  void writeInSyncUnlessFailed(const std::filesystem::path& url) noexcept;

  // Removes the entry of the item at `url` and, for a folder, the entries of everything below it,
  // at a cost that grows with the entries removed, not with the dictionary. Never throws.
  void removeSyncStatuses(const std::filesystem::path& url) noexcept;

  // Moves the entry of the item at `from`, and those of everything below it, to the same places
  // below `to`, for an item that was moved or renamed. An entry already at a new place stays: it
  // was written for the item that lies there now. Never throws.
  void moveSyncStatuses(const std::filesystem::path& from, const std::filesystem::path& to) noexcept;

  // Drops every entry that `listed` does not keep: items the listing did not see, and every item
  // of another sync folder. Writes only when something was dropped. Never throws.
  void keepOnlyListed(const ListedStatusKeys& listed) noexcept;

  // Writes entries that wait, if any. Never throws.
  void flush() noexcept;

  // Forgets every status, also those held back, so that no later write brings them back. For the
  // app's reset, which removes the whole shared suite: call it before removing the suite. Never
  // throws.
  void reset() noexcept;

 private:
  void writeSyncStatusOfKey(std::string_view key, SyncStatus status);
  // Run by the timer's thread.
  void writeHeldBackChanges() noexcept;
  bool mayWriteLocked() const;
  void loadLocked();
  // Writes the dictionary after a change to it, or holds it back until the second is over.
  void changedLocked();
  void writeLocked();

  defaults::DefaultsSuite& defaults_;
  Clock& clock_;
  // Held across the file write, so that writes land in the order of the changes they carry.
  std::mutex mutex_;
  // Read from the suite on first use; none until then.
  std::optional<StatusDictionary> statuses_;
  bool hasUnwrittenChanges_ = false;
  std::optional<Clock::Instant> lastWrite_;
  // Resumed while changes are held back. Declared last, so that it is destroyed first: its
  // destructor waits for a tick in progress, which still uses the members above.
  RepeatingTimer heldBackTimer_;
};

}  // namespace tessary
