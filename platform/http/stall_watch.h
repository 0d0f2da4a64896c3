#pragma once

#include <chrono>
#include <cstdint>

namespace tessary::platform::http {

// Tells a stalled transfer from a slow one: it is stalled once `limit` has passed without a single
// byte moving either way. However slowly bytes keep coming, it never is.
class StallWatch {
 public:
  using Clock = std::chrono::steady_clock;

  StallWatch(Clock::duration limit, Clock::time_point start) : limit_(limit), lastMove_(start) {}

  // `bytesMoved` counts every byte sent and received so far; true once none moved for the limit.
  bool stalled(Clock::time_point now, std::uint64_t bytesMoved) {
    if (bytesMoved != bytesMoved_) {
      bytesMoved_ = bytesMoved;
      lastMove_ = now;
    }
    return now - lastMove_ >= limit_;
  }

 private:
  Clock::duration limit_;
  Clock::time_point lastMove_;
  std::uint64_t bytesMoved_ = 0;
};

}  // namespace tessary::platform::http
