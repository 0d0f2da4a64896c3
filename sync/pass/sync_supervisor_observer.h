#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>

#include "foundation/clock.h"
#include "sync/pass/sync_failure.h"

namespace tessary {

// The supervisor's state as the views show it. It lives on the main thread: it is read and changed
// there only, and the supervisor changes it through work posted to the main actor.
class SyncSupervisorObserver {
 public:
  using Listener = std::function<void()>;
  using ListenerId = std::uint64_t;

  explicit SyncSupervisorObserver(Clock& clock = Clock::system());

  // The process-wide observer, made on first use over the system clock; never destroyed.
  static SyncSupervisorObserver& shared();

  bool isActive() const { return isActive_; }
  bool isPerformingSync() const { return isPerformingSync_; }
  // When the last full sync ended, whatever its outcome.
  std::optional<Clock::WallTime> lastSync() const { return lastSync_; }

  // What failed in the last pass that ended without completing, until a pass completes.
  const std::optional<SyncFailure>& failure() const { return failure_; }
  // When the supervisor runs its next pass by itself, as it said last.
  const NextSyncAttempt& nextAttempt() const { return nextAttempt_; }

  void setActive(bool value);
  // Turning it off stamps lastSync with the current time.
  void setPerformingSync(bool value);
  void setFailure(std::optional<SyncFailure> failure);
  void setNextAttempt(NextSyncAttempt next);

  // Views are told after every change.
  ListenerId addListener(Listener listener);
  void removeListener(ListenerId id);

 private:
  void publish();

  Clock& clock_;
  bool isActive_ = false;
  bool isPerformingSync_ = false;
  std::optional<Clock::WallTime> lastSync_;
  std::optional<SyncFailure> failure_;
  NextSyncAttempt nextAttempt_;
  std::map<ListenerId, Listener> listeners_;
  ListenerId nextListenerId_ = 1;
};

}  // namespace tessary
