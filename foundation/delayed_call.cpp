#include "foundation/delayed_call.h"

#include <utility>

namespace tessary {

void DelayedCall::schedule(Clock::Duration delay, std::function<void()> call) {
  std::lock_guard lock(mutex_);
  // Assigning stops and joins the thread of the call it replaces.
  thread_ = std::jthread([&clock = clock_, deadline = clock_.monotonicNow() + delay,
                          call = std::move(call)](std::stop_token stop) {
    if (clock.sleepUntil(deadline, stop)) call();
  });
}

void DelayedCall::cancel() {
  std::lock_guard lock(mutex_);
  thread_ = std::jthread();
}

}  // namespace tessary
