#pragma once

#include <chrono>
#include <functional>
#include <mutex>

#include "tools/devservice/stop_signal.h"

namespace tessary::devservice {

// How long answers take before they leave, as over a slow network.
class AnswerLatency {
 public:
  using Wait = std::function<void(std::chrono::milliseconds)>;

  // The real wait pauses on `stopSignal`, so that stopping the service ends it early.
  explicit AnswerLatency(StopSignal& stopSignal);

  // Zero sends at once. `wait` stands in for the real wait when set.
  void set(std::chrono::milliseconds latency, Wait wait);
  // Waits out the latency without holding a lock, so concurrent requests wait side by side.
  void await() const;

 private:
  StopSignal& stopSignal_;
  mutable std::mutex mutex_;
  std::chrono::milliseconds latency_{0};
  Wait wait_;
};

}  // namespace tessary::devservice
