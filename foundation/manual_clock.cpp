#include "foundation/manual_clock.h"

namespace tessary {

ManualClock::ManualClock(WallTime start) : wall_(start), monotonic_(Instant{} + std::chrono::hours(1)) {}

Clock::WallTime ManualClock::now() const {
  std::lock_guard lock(mutex_);
  return wall_;
}

Clock::Instant ManualClock::monotonicNow() const {
  std::lock_guard lock(mutex_);
  return monotonic_;
}

bool ManualClock::sleepUntil(Instant deadline, std::stop_token stop) {
  std::unique_lock lock(mutex_);
  ++sleepers_;
  while (monotonic_ < deadline && !stop.stop_requested()) {
    const auto seen = generation_;
    ++settledSleepers_;
    settled_.notify_all();
    advanced_.wait(lock, stop, [&] { return generation_ != seen; });
    // An advance resets the settled count; a stop request leaves this sleeper counted.
    if (generation_ == seen) --settledSleepers_;
  }
  --sleepers_;
  return monotonic_ >= deadline;
}

void ManualClock::advance(Duration duration) {
  {
    std::lock_guard lock(mutex_);
    wall_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(duration);
    monotonic_ += duration;
    ++generation_;
    settledSleepers_ = 0;
  }
  advanced_.notify_all();
}

bool ManualClock::awaitSleepers(std::size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return settled_.wait_for(lock, timeout, [&] { return settledSleepers_ >= count; });
}

std::size_t ManualClock::sleeperCount() const {
  std::lock_guard lock(mutex_);
  return sleepers_;
}

}  // namespace tessary
