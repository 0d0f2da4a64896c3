#include "tools/devservice/answer_latency.h"

#include <stdexcept>

namespace tessary::devservice {

AnswerLatency::AnswerLatency(StopSignal& stopSignal) : stopSignal_(stopSignal) {}

void AnswerLatency::set(std::chrono::milliseconds latency, Wait wait) {
  if (latency < std::chrono::milliseconds(0)) throw std::invalid_argument("a latency cannot be negative");
  std::lock_guard lock(mutex_);
  latency_ = latency;
  wait_ = std::move(wait);
}

void AnswerLatency::await() const {
  std::chrono::milliseconds latency;
  Wait wait;
  {
    std::lock_guard lock(mutex_);
    latency = latency_;
    wait = wait_;
  }
  if (latency == std::chrono::milliseconds(0)) return;
  if (wait) {
    wait(latency);
  } else {
    stopSignal_.pause(latency);
  }
}

}  // namespace tessary::devservice
