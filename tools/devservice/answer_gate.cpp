#include "tools/devservice/answer_gate.h"

namespace tessary::devservice {

void AnswerGate::release() {
  std::lock_guard lock(mutex_);
  released_ = true;
  changed_.notify_all();
}

bool AnswerGate::released() const {
  std::lock_guard lock(mutex_);
  return released_;
}

std::size_t AnswerGate::waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_;
}

bool AnswerGate::awaitWaiting(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return waiting_ >= count; });
}

void AnswerGate::pass() {
  std::unique_lock lock(mutex_);
  ++waiting_;
  changed_.notify_all();
  changed_.wait(lock, [this] { return released_; });
  --waiting_;
  changed_.notify_all();
}

}  // namespace tessary::devservice
