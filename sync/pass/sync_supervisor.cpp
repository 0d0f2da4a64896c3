#include "sync/pass/sync_supervisor.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <chrono>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>

#include "foundation/error_description.h"
#include "sync/sync_folder_listable.h"
#include "sync/pass/download_leftovers.h"

namespace tessary {

namespace {

using namespace std::chrono_literals;

constexpr double kTimerIntervalSeconds = 300.0;
constexpr Clock::Duration kDebounce = 10s;
constexpr Clock::Duration kPauseWaitPollInterval = 2s;
// How often a supervisor paused for a missing sync folder looks whether it is back.
constexpr Clock::Duration kSyncFolderCheckInterval = 10s;
// After a pass with a transient failure the next is requested after this wait, doubled after each
// such pass up to the timer's interval.
constexpr Clock::Duration kFirstRetryDelay = 30s;
constexpr Clock::Duration kLongestRetryDelay = 300s;

std::atomic<SyncSupervisor*>& sharedSupervisor() {
  static std::atomic<SyncSupervisor*> supervisor{nullptr};
  return supervisor;
}

std::string handleText(const void* handle) {
  std::ostringstream text;
  text << handle;
  return text.str();
}

}  // namespace

SyncSupervisor::SyncSupervisor(Dependencies dependencies)
    : dependencies_(dependencies),
      log_(dependencies_.log),
      pass_(dependencies_, [this] { pause(false); }, [this] { pauseUntilSyncFolderReturns(); }),
      timer_(std::make_unique<RepeatingTimer>(kTimerIntervalSeconds, dependencies_.clock)),
      syncFolderCheck_(dependencies_.clock),
      retryDelay_(kFirstRetryDelay),
      retry_(dependencies_.clock) {
  timer_->setEventHandler([this] { timerFired(); });
}

SyncSupervisor::~SyncSupervisor() {
  // Nothing starts new work once the timer and the stream are gone.
  timer_.reset();
  {
    std::lock_guard watchers(watchersMutex_);
    eventStream_.reset();
    stopWaitingForSyncFolder();
    retry_.cancel();
    retryDueAt_.reset();
  }
  std::unique_lock lock(mutex_);
  tasksFinished_.wait(lock, [this] { return tasksInFlight_ == 0; });
}

SyncSupervisor& SyncSupervisor::configureShared(Dependencies dependencies) {
  auto supervisor = std::make_unique<SyncSupervisor>(dependencies);
  SyncSupervisor* expected = nullptr;
  if (!sharedSupervisor().compare_exchange_strong(expected, supervisor.get())) {
    throw std::logic_error("The shared sync supervisor is already configured");
  }
  return *supervisor.release();
}

SyncSupervisor& SyncSupervisor::shared() {
  SyncSupervisor* supervisor = sharedSupervisor().load();
  if (!supervisor) throw std::logic_error("The shared sync supervisor is not configured");
  return *supervisor;
}

void SyncSupervisor::start() {
  std::lock_guard watchers(watchersMutex_);
  startLocked();
}

void SyncSupervisor::startLocked() {
  stopWaitingForSyncFolder();
  {
    std::lock_guard lock(mutex_);
    if (isActive_) return;
    isActive_ = true;
    shouldRemoveDownloadLeftovers_ = true;
  }
  dependencies_.mainActor.post([&observer = dependencies_.observer] { observer.setActive(true); });
  log_.info("Sync watchers started");
  createEventStream();
  if (eventStream_) eventStream_->start();
  timer_->resume();
  requestSync(SyncReason::serviceStarted);
}

void SyncSupervisor::pause(bool waitForSync) {
  // A running pass may be waiting for the main thread (the welcome window); waiting for it there
  // would never end. Checked on every such call, not only when a pass happens to run.
  assert((!waitForSync || !dependencies_.mainActor.isMainThread()) &&
         "pause(true) on the main thread deadlocks with a pass waiting for the main thread");
  {
    std::lock_guard watchers(watchersMutex_);
    // Also while paused: a pause by the user or a log out ends the wait for the folder, and a retry.
    const bool wasAwaitingSyncFolder = awaitingSyncFolder_;
    stopWaitingForSyncFolder();
    retry_.cancel();
    retryDueAt_.reset();
    {
      std::lock_guard lock(mutex_);
      if (!isActive_) {
        if (wasAwaitingSyncFolder) {
          dependencies_.mainActor.post([&observer = dependencies_.observer] { observer.setNextAttempt({}); });
        }
        return;
      }
      isActive_ = false;
      isSyncNeeded_ = false;
    }
    dependencies_.mainActor.post([&observer = dependencies_.observer] {
      observer.setActive(false);
      observer.setNextAttempt({});
    });
    log_.info("Sync watchers paused");
    // The stream is kept for the next start.
    if (eventStream_) eventStream_->stop();
    timer_->suspend();
  }
  if (!waitForSync) return;
  while (isPerformingSync()) {
    log_.debug("Waiting for sync to finish...");
    dependencies_.clock.sleepFor(kPauseWaitPollInterval);
  }
}

void SyncSupervisor::requestSync(SyncReason reason) {
  {
    std::lock_guard lock(mutex_);
    if (!isActive_) return;
    if (skipsNextDebounce(reason)) shouldSkipNextDebounce_ = true;
    isSyncNeeded_ = true;
  }
  log_.debug("Full sync requested", LogContext(text(reason)));
  startSyncIfNeeded();
}

bool SyncSupervisor::isActive() const {
  std::lock_guard lock(mutex_);
  return isActive_;
}

bool SyncSupervisor::isPerformingSync() const {
  std::lock_guard lock(mutex_);
  return isPerformingSync_;
}

void SyncSupervisor::pauseUntilSyncFolderReturns() {
  pause(false);
  std::lock_guard watchers(watchersMutex_);
  // A start since the pause has the folder looked at by its own pass.
  if (isActive()) return;
  awaitingSyncFolder_ = true;
  scheduleSyncFolderCheck();
}

void SyncSupervisor::scheduleSyncFolderCheck() {
  syncFolderCheck_.schedule(kSyncFolderCheckInterval, [this] { startTask([this] { checkSyncFolder(); }); });
}

void SyncSupervisor::stopWaitingForSyncFolder() {
  awaitingSyncFolder_ = false;
  syncFolderCheck_.cancel();
}

void SyncSupervisor::checkSyncFolder() {
  std::shared_ptr<SyncUser> user;
  try {
    user = dependencies_.currentUser.currentUser();
  } catch (...) {
    // Looked at again at the next check.
  }
  std::lock_guard watchers(watchersMutex_);
  // A start or a pause since then ended the wait.
  if (!awaitingSyncFolder_) return;
  if (!user || !isListableSyncFolder(user->syncDirectory(), user->syncDirectoryIdentity())) {
    return scheduleSyncFolderCheck();
  }
  log_.info("Sync folder is back");
  startLocked();
}

void SyncSupervisor::startSyncIfNeeded() {
  {
    std::lock_guard lock(mutex_);
    if (!isSyncNeeded_ || isPerformingSync_) return;
  }
  // Several may be started before the first runs; performFullSync lets only one proceed.
  startTask([this] { performFullSync(); });
}

void SyncSupervisor::performFullSync() {
  bool skipWait = false;
  {
    std::lock_guard lock(mutex_);
    if (!isSyncNeeded_ || isPerformingSync_) return;
    isPerformingSync_ = true;
    skipWait = shouldSkipNextDebounce_;
    shouldSkipNextDebounce_ = false;
  }
  log_.info("Full sync started");
  dependencies_.mainActor.post([&observer = dependencies_.observer] { observer.setPerformingSync(true); });

  if (!skipWait) {
    // Requests during the wait are absorbed by this pass; a skipping one is kept for the next.
    log_.debug("Sync debounce, waiting 10s");
    dependencies_.clock.sleepFor(kDebounce);
  }
  bool removeLeftovers = false;
  {
    std::lock_guard lock(mutex_);
    isSyncNeeded_ = false;
    removeLeftovers = std::exchange(shouldRemoveDownloadLeftovers_, false);
  }

  // Here, not in start: this full sync holds isPerformingSync_, so no download runs meanwhile,
  // and start may be called on the main thread, which must not walk the folder.
  if (removeLeftovers) removeDownloadLeftovers();
  const SyncPassOutcome outcome = pass_.run();
  const Clock::WallTime passEnded = dependencies_.clock.now();
  scheduleRetry(outcome);

  log_.info("Full sync completed");
  {
    std::lock_guard lock(mutex_);
    isPerformingSync_ = false;
  }
  std::optional<SyncFailure> failure;
  if (outcome.failure) failure = SyncFailure{passEnded, outcome.failure->reason, outcome.failure->failedItems};
  dependencies_.mainActor.post([&observer = dependencies_.observer, completed = outcome.completed,
                                failure = std::move(failure), next = nextAttempt()] {
    // A pass that neither completed nor failed (no signed-in user) leaves the last failure shown.
    if (completed) observer.setFailure(std::nullopt);
    if (failure) observer.setFailure(failure);
    observer.setNextAttempt(next);
    observer.setPerformingSync(false);
  });
  // The pass's records are gone by now, but the allocator keeps their pages: without this an idle
  // app holds the high-water mark of its largest pass (a first sync's) for good.
  dependencies_.memoryReleaser.releaseFreeMemory();
  // Requests that arrived during the pass start one more full sync.
  startSyncIfNeeded();
}

void SyncSupervisor::scheduleRetry(const SyncPassOutcome& outcome) {
  std::lock_guard watchers(watchersMutex_);
  if (!outcome.hadTransientFailure) {
    retryDelay_ = kFirstRetryDelay;
    retry_.cancel();
    retryDueAt_.reset();
    return;
  }
  // A pass that paused sync (or a pause meanwhile) is not retried.
  if (!isActive()) return;
  const Clock::Duration delay = retryDelay_;
  retryDelay_ = std::min(retryDelay_ * 2, kLongestRetryDelay);
  log_.info("Sync will be tried again after a transient failure",
            LogContext(std::to_string(std::chrono::duration_cast<std::chrono::seconds>(delay).count()) + "s"));
  retryDueAt_ = dependencies_.clock.monotonicNow() + delay;
  retry_.schedule(delay, [this] { startTask([this] { requestSync(SyncReason::retryAfterFailure); }); });
}

NextSyncAttempt SyncSupervisor::nextAttempt() {
  std::lock_guard watchers(watchersMutex_);
  if (awaitingSyncFolder_) return {NextSyncAttempt::Kind::whenSyncFolderReturns};
  bool requested = false;
  bool skipsWait = false;
  {
    std::lock_guard lock(mutex_);
    if (!isActive_) return {};
    requested = isSyncNeeded_;
    skipsWait = shouldSkipNextDebounce_;
  }
  const Clock::Instant now = dependencies_.clock.monotonicNow();
  std::optional<Clock::Instant> request;
  if (requested) request = now;
  for (const auto& candidate : {retryDueAt_, timer_->nextTick()}) {
    if (candidate && (!request || *candidate < *request)) request = candidate;
  }
  // Active means the timer runs, so there is always a next tick.
  if (!request) return {};
  Clock::Instant passStarts = std::max(*request, now);
  if (!skipsWait) passStarts += kDebounce;
  return {NextSyncAttempt::Kind::at,
          dependencies_.clock.now() + std::chrono::duration_cast<Clock::WallTime::duration>(passStarts - now)};
}

void SyncSupervisor::removeDownloadLeftovers() noexcept {
  try {
    // Without a user the pass aborts, and the start after the next sign-in comes back here.
    const auto user = dependencies_.currentUser.currentUser();
    // Only in the chosen folder: never in another one a link or a folder put at its path leads to,
    // where the pass fails its listing and sync pauses until the chosen folder is back.
    if (user && isListableSyncFolder(user->syncDirectory(), user->syncDirectoryIdentity())) {
      tessary::removeDownloadLeftovers(user->syncDirectory(), log_);
    }
  } catch (...) {
    try {
      log_.warning("Could not remove leftover downloads", LogContext(descriptionForLog(std::current_exception())));
    } catch (...) {
      // Not even the line could be made; the pass goes on.
    }
  }
}

void SyncSupervisor::createEventStream() {
  if (eventStream_) return;
  const auto user = dependencies_.currentUser.currentUser();
  if (!user) return;
  eventStream_ = dependencies_.fileEvents.createStream(user->syncDirectory(), [this] { eventStreamCallback(); });
  if (eventStream_) {
    log_.debug("Finder event stream created", LogContext(handleText(eventStream_.get())));
  } else {
    // The next start tries again.
    log_.warning("Failed to create finder event stream");
  }
}

void SyncSupervisor::eventStreamCallback() {
  startTask([this] { requestSync(SyncReason::finderEvent); });
}

void SyncSupervisor::timerFired() {
  startTask([this] { requestSync(SyncReason::syncTimer); });
}

void SyncSupervisor::startTask(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    ++tasksInFlight_;
  }
  dependencies_.taskRunner.post([this, work = std::move(work)] {
    struct Finished {
      SyncSupervisor& supervisor;
      ~Finished() {
        std::lock_guard lock(supervisor.mutex_);
        --supervisor.tasksInFlight_;
        // Notified under the lock: the destructor may go as soon as it sees zero.
        supervisor.tasksFinished_.notify_all();
      }
    } finished{*this};
    work();
  });
}

}  // namespace tessary
