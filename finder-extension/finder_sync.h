#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

#include "finder-extension/finder_sync_controller.h"
#include "finder-extension/finder_sync_entry_points.h"
#include "foundation/clock.h"
#include "foundation/defaults_suite.h"
#include "foundation/file_identity.h"
#include "foundation/repeating_timer.h"

namespace tessary::finder {

// Badges every item of the sync folder with its sync status, as the app publishes it in the
// app-group defaults: "selectedDirPath" names the sync folder, "StatusDict" maps an item's file URL
// text to its status's raw text and "StatusDictUpdateTime" says when that dictionary last changed.
// It registers one badge per sync status, has the host observe the sync folder and answers the
// host's badge requests from the dictionary. While the host shows at least one folder it polls the
// update time every 10 seconds and re-badges the items whose status changed since the last look.
// A tick also follows a new "selectedDirPath" (sign-in, log out, another folder), so the host need
// not be restarted for it.
//
// The host asks for badges on its main thread, item by item, and the dictionary may hold a hundred
// thousand entries: so the defaults file is read and parsed only when it changed (one stat per tick
// compares its device, inode, size and modification time), at start and then by the tick, and a
// badge request is a lookup in the dictionary kept from that read. Entries are never cleared: an
// item the app no longer writes keeps the badge last set for it.
class FinderSync final : public FinderSyncEntryPoints {
 public:
  static constexpr double kRefreshIntervalSeconds = 10.0;
  static constexpr const char* kSelectedDirPathKey = "selectedDirPath";
  static constexpr const char* kStatusDictKey = "StatusDict";
  static constexpr const char* kStatusDictUpdateTimeKey = "StatusDictUpdateTime";
  static constexpr const char* kNotSyncedIdentifier = "NotSynced";

  // Registers the badges and observes the sync folder named by "selectedDirPath", if any. The
  // controller and the defaults must outlive the object.
  FinderSync(FinderSyncController& controller, const defaults::DefaultsSuite& defaults,
             Clock& clock = Clock::system());
  ~FinderSync() override = default;

  FinderSync(const FinderSync&) = delete;
  FinderSync& operator=(const FinderSync&) = delete;

  void beginObservingDirectoryAtUrl(const std::string& url) override;
  void endObservingDirectoryAtUrl(const std::string& url) override;
  void requestBadgeIdentifierForUrl(const std::string& url) override;

  // One tick of the timer: when the defaults file changed, reads it again and follows
  // "selectedDirPath"; then re-badges the entries of "StatusDict" that changed, when its update time
  // changed.
  void refreshBadges();

  std::set<std::string> observedUrls() const;
  std::optional<std::string> rootSyncUrl() const;
  bool isRefreshing() const { return updateTimer_.isResumed(); }

 private:
  using StatusTable = std::unordered_map<std::string, std::string>;

  void registerBadges();
  // Reads and parses the defaults file once: the sync folder, the update time and the dictionary
  // that badge requests answer from. `always` as for followSelectedDirPath.
  void readPublished(bool always);
  // Observes the folder `selectedDirPath` names (nothing when it is absent) unless it is observed
  // already. `always` makes it tell the controller even when nothing changed (at start).
  void followSelectedDirPath(const std::optional<std::string>& selectedDirPath, bool always);
  void rebadgeChangedEntries();

  FinderSyncController& controller_;
  const defaults::DefaultsSuite& defaults_;

  // Guards the observed folders, the timer's state and the sync folder: the host calls from its
  // threads, the timer from its own. Never held across a call of the controller or the defaults.
  mutable std::mutex mutex_;
  std::set<std::string> observedUrls_;
  std::optional<std::string> rootSyncUrl_;
  // What badge requests answer from: "StatusDict" as of the last read, none when it was missing or
  // not a dictionary of texts. Only the constructor and the timer's handler replace it (under the
  // lock); a request looks up in it under the lock and copies nothing, so a large table is always
  // released on the timer's thread, never on the host's.
  std::shared_ptr<const StatusTable> statuses_;

  // Only the constructor and then the timer's handler touch these, one tick at a time.
  std::optional<FileIdentity> readIdentity_;  // of the file last read
  std::optional<Clock::WallTime> readUpdateTime_;
  std::shared_ptr<const StatusTable> lastKnownBadgeDict_;
  Clock::WallTime lastKnownBadgeUpdate_ = Clock::WallTime::min();

  // Declared last, so that it is destroyed first: its destructor waits for a tick in progress,
  // which uses the members above.
  RepeatingTimer updateTimer_;
};

}  // namespace tessary::finder
