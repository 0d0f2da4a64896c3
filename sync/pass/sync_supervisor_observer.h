#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>

#include "foundation/clock.h"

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

  void setActive(bool value);
  // Turning it off stamps lastSync with the current time.
  void setPerformingSync(bool value);

  // Views are told after every change.
  ListenerId addListener(Listener listener);
  void removeListener(ListenerId id);

 private:
  void publish();

  Clock& clock_;
  bool isActive_ = false;
  bool isPerformingSync_ = false;
  std::optional<Clock::WallTime> lastSync_;
  std::map<ListenerId, Listener> listeners_;
  ListenerId nextListenerId_ = 1;
};

}  // namespace tessary
