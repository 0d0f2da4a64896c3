#include "foundation/clock.h"

#include <condition_variable>
#include <mutex>

namespace tessary {

Clock& Clock::system() {
  static SystemClock clock;
  return clock;
}

Clock::WallTime SystemClock::now() const { return std::chrono::system_clock::now(); }

Clock::Instant SystemClock::monotonicNow() const { return std::chrono::steady_clock::now(); }

bool SystemClock::sleepUntil(Instant deadline, std::stop_token stop) {
  std::mutex mutex;
  std::condition_variable_any wakeup;
  std::unique_lock lock(mutex);
  // Only a stop request notifies; the predicate is false so spurious wake-ups keep waiting.
  wakeup.wait_until(lock, stop, deadline, [] { return false; });
  return !stop.stop_requested();
}

}  // namespace tessary
