#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace tessary::devservice {

// Holds answers back until a test lets them go, so a slow service needs no real waiting.
class AnswerGate {
 public:
  // Lets every waiting and every later request through.
  void release();
  bool released() const;
  // How many requests wait at the gate now.
  std::size_t waiting() const;
  // True once at least `count` requests wait at the gate.
  bool awaitWaiting(std::size_t count, std::chrono::milliseconds timeout) const;

  // For the service: blocks until released. Returns at once when already released.
  void pass();

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool released_ = false;
  std::size_t waiting_ = 0;
};

}  // namespace tessary::devservice
