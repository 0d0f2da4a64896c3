#pragma once

#include <functional>
#include <mutex>
#include <thread>

#include "foundation/clock.h"

namespace tessary {

// Runs one call after a delay on the given clock, on a thread of its own, unless it is cancelled or
// replaced first. At most one call is pending.
class DelayedCall {
 public:
  explicit DelayedCall(Clock& clock) : clock_(clock) {}
  // Cancels the pending call; a call that already runs is finished first.
  ~DelayedCall() { cancel(); }

  DelayedCall(const DelayedCall&) = delete;
  DelayedCall& operator=(const DelayedCall&) = delete;

  // Replaces the pending call, if any, by `call` after `delay`. Never call it from within the call.
  void schedule(Clock::Duration delay, std::function<void()> call);
  // Drops the pending call; waits for one that already runs. Never call it from within the call.
  void cancel();

 private:
  Clock& clock_;
  std::mutex mutex_;
  std::jthread thread_;
};

}  // namespace tessary
