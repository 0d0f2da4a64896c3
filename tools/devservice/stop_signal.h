#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tessary::devservice {

// Lets pauses inside answers end early when the service stops.
class StopSignal {
 public:
  void stop();
  // Waits for `duration`; false when the service stopped first.
  bool pause(std::chrono::milliseconds duration);

 private:
  std::mutex mutex_;
  std::condition_variable stopped_;
  bool stopping_ = false;
};

}  // namespace tessary::devservice
