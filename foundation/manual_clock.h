#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "foundation/clock.h"

namespace tessary {

// A clock that moves only when told to. Sleepers wake when an advance reaches their deadline.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(WallTime start = WallTime{} + std::chrono::hours(24 * 365 * 50));

  WallTime now() const override;
  Instant monotonicNow() const override;
  bool sleepUntil(Instant deadline, std::stop_token stop = {}) override;

  // Moves wall and monotonic time forward together and wakes the sleepers that are due.
  void advance(Duration duration);

  // Waits (in real time, up to `timeout`) until at least `count` threads sleep on this clock having
  // seen its current time: after an advance, this tells that the woken work has settled again.
  bool awaitSleepers(std::size_t count,
                     std::chrono::milliseconds timeout = std::chrono::seconds(20));

  std::size_t sleeperCount() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable_any advanced_;
  std::condition_variable settled_;
  WallTime wall_;
  Instant monotonic_;
  std::uint64_t generation_ = 0;
  // Sleepers waiting that have checked their deadline against the current generation.
  std::size_t settledSleepers_ = 0;
  std::size_t sleepers_ = 0;
};

}  // namespace tessary
