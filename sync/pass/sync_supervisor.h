#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "foundation/delayed_call.h"
#include "foundation/repeating_timer.h"
#include "platform/file_events/file_event_stream.h"
#include "sync/pass/sync_pass.h"
#include "sync/sync_reason.h"
#include "sync/sync_requester.h"
#include "sync/pass/sync_supervisor_dependencies.h"

namespace tessary {

// Decides when the sync folder is synchronised. While active it watches the folder, ticks every 300
// seconds and takes requests; a request while nothing runs starts one full sync: a 10-second wait
// that absorbs a burst of requests (skipped after a request the user waits for), one sync pass,
// and one more full sync when requests arrived during the pass.
//
// Its state is guarded by one mutex that is never held across I/O, a sleep, a callback or a hop
// to the main thread. Full syncs run on the task runner.
class SyncSupervisor : public SyncRequester {
 public:
  using SyncReason = tessary::SyncReason;
  using Dependencies = SyncSupervisorDependencies;

  explicit SyncSupervisor(Dependencies dependencies);
  // Waits for the work that the supervisor started. The process-wide one is never destroyed.
  ~SyncSupervisor() override;

  SyncSupervisor(const SyncSupervisor&) = delete;
  SyncSupervisor& operator=(const SyncSupervisor&) = delete;

  // Makes the process-wide supervisor; once, when the app launches.
  static SyncSupervisor& configureShared(Dependencies dependencies);
  // The process-wide supervisor; throws std::logic_error before configureShared.
  static SyncSupervisor& shared();

  // Starts watching and requests a pass that starts without the wait. Returns at once.
  void start();
  // Stops watching, and no longer waits for a missing sync folder. With `waitForSync`, blocks until no full sync runs (polling every 2 seconds);
  // never call it so on the main thread, which a pass may need (debug builds assert this). A
  // running wait or pass is not stopped.
  void pause(bool waitForSync);
  // Records the request and starts a full sync when none runs; dropped while paused. Returns at
  // once.
  void requestSync(SyncReason reason) override;

  bool isActive() const;
  bool isPerformingSync() const;

 private:
  // Pauses, then looks every few seconds whether the sync folder can be listed again and starts
  // once it can: a folder that was unmounted, moved away or made unreadable, or had a link or
  // another folder put at its path, and is back.
  void pauseUntilSyncFolderReturns();
  // These three with watchersMutex_ held.
  void startLocked();
  void scheduleSyncFolderCheck();
  void stopWaitingForSyncFolder();
  void checkSyncFolder();
  // After a pass with a transient failure, requests another pass after a wait that doubles with
  // each such pass; a pass without one resets the wait and drops a pending retry.
  void scheduleRetry(const SyncPassOutcome& outcome);
  // When the next pass runs by itself, as things stand: a request already waiting, the pending
  // retry or the timer, whichever comes first, and the wait before its pass.
  NextSyncAttempt nextAttempt();
  void startSyncIfNeeded();
  void performFullSync();
  // Clears away what downloads cut short by a crash left in the current user's sync folder.
  void removeDownloadLeftovers() noexcept;
  void createEventStream();
  void eventStreamCallback();
  void timerFired();
  // Runs `work` on the task runner; the destructor waits for it.
  void startTask(std::function<void()> work);

  const Dependencies dependencies_;
  const LogChannel& log_;
  SyncPass pass_;

  mutable std::mutex mutex_;
  bool isPerformingSync_ = false;
  bool isActive_ = false;
  bool isSyncNeeded_ = false;
  bool shouldSkipNextDebounce_ = false;
  // Set by a start, taken by the next full sync before its pass: once per start, and never while
  // a pass (which may be downloading) runs.
  bool shouldRemoveDownloadLeftovers_ = false;
  std::size_t tasksInFlight_ = 0;
  std::condition_variable tasksFinished_;

  // Serialises start and pause, so that the stream and the timer follow the order of the calls;
  // held across the stream's I/O, never taken while holding mutex_.
  std::mutex watchersMutex_;
  // Made once, on the folder of the user signed in at the first start; never replaced.
  std::unique_ptr<platform::file_events::FileEventStream> eventStream_;

  std::unique_ptr<RepeatingTimer> timer_;
  // Whether a pause for a missing sync folder waits for it to come back, and the next look at it;
  // guarded by watchersMutex_.
  bool awaitingSyncFolder_ = false;
  DelayedCall syncFolderCheck_;
  // The wait before the next retry, the pending retry and when it is due; guarded by watchersMutex_.
  Clock::Duration retryDelay_;
  DelayedCall retry_;
  std::optional<Clock::Instant> retryDueAt_;
};

}  // namespace tessary
