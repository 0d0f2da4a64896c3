#include "sync/sync_status_writer.h"

#include <exception>

#include "foundation/error_description.h"
#include "foundation/file_url.h"
#include "foundation/log.h"

namespace tessary {

namespace defaults = platform::defaults;

SyncStatusWriter::SyncStatusWriter(defaults::DefaultsSuite& defaults, Clock& clock)
    : defaults_(defaults), clock_(clock) {}

void SyncStatusWriter::writeSyncStatus(const std::filesystem::path& url, SyncStatus status) noexcept {
  try {
    std::lock_guard lock(mutex_);
    if (!statuses_) {
      // Anything but a dictionary of texts (absent, damaged, another type) starts a new one.
      statuses_ = defaults_.stringDictionary(kStatusDictKey).value_or(std::map<std::string, std::string>{});
    }
    (*statuses_)[fileUrlText(url)] = std::string(status.rawValue());
    hasUnwrittenChanges_ = true;
    if (!lastWrite_ || clock_.monotonicNow() - *lastWrite_ >= kMinimumWriteInterval) writeLocked();
  } catch (const std::exception& error) {
    Log::sync().warning("Could not write item statuses", LogContext(descriptionForLog(error)));
  }
}

void SyncStatusWriter::flush() noexcept {
  try {
    std::lock_guard lock(mutex_);
    if (hasUnwrittenChanges_) writeLocked();
  } catch (const std::exception& error) {
    Log::sync().warning("Could not write item statuses", LogContext(descriptionForLog(error)));
  }
}

void SyncStatusWriter::writeLocked() {
  // Stamped before the attempt, so a failing file is retried no more than once a second either.
  lastWrite_ = clock_.monotonicNow();
  defaults::DefaultsDictionary dictionary;
  for (const auto& [key, raw] : *statuses_) dictionary.emplace(key, defaults::DefaultsValue{raw});
  defaults_.set(defaults::DefaultsDictionary{
      {kStatusDictKey, defaults::DefaultsValue{std::move(dictionary)}},
      {kStatusDictUpdateTimeKey, defaults::DefaultsValue{clock_.now()}},
  });
  hasUnwrittenChanges_ = false;
}

}  // namespace tessary
