#pragma once

#include <chrono>
#include <stop_token>

namespace tessary {

// Time as the system sees it: wall time for dates, monotonic time for waiting. Everything that
// waits or stamps dates takes a Clock, so tests drive time with a ManualClock.
class Clock {
 public:
  using WallTime = std::chrono::system_clock::time_point;
  using Instant = std::chrono::steady_clock::time_point;
  using Duration = std::chrono::nanoseconds;

  virtual ~Clock() = default;

  virtual WallTime now() const = 0;
  virtual Instant monotonicNow() const = 0;

  // Blocks until monotonicNow() reaches `deadline` (true) or `stop` is requested first (false).
  virtual bool sleepUntil(Instant deadline, std::stop_token stop = {}) = 0;

  bool sleepFor(Duration duration, std::stop_token stop = {}) {
    return sleepUntil(monotonicNow() + duration, std::move(stop));
  }

  // The process's real clock.
  static Clock& system();
};

class SystemClock final : public Clock {
 public:
  WallTime now() const override;
  Instant monotonicNow() const override;
  bool sleepUntil(Instant deadline, std::stop_token stop = {}) override;
};

}  // namespace tessary
