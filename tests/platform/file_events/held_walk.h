#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>

#include "tests/support/wait_for.h"

namespace tessary::test {

// Holds a stream's first walk of the tree, once the root is watched, until the test lets it go;
// a stop ends the hold. Outlives the streams that use it.
class HeldWalk {
 public:
  HeldWalk() = default;
  HeldWalk(const HeldWalk&) = delete;
  HeldWalk& operator=(const HeldWalk&) = delete;

  // For the stream's options.
  std::function<void(std::stop_token)> beforeWalk() {
    return [this](std::stop_token stop) {
      std::unique_lock lock(mutex_);
      arrived_ = true;
      changed_.notify_all();
      if (!changed_.wait(lock, stop, [&] { return released_; })) stoppedWhileHeld_ = true;
    };
  }

  bool awaitArrival() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kGenerousTimeout, [&] { return arrived_; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  bool stoppedWhileHeld() const {
    std::lock_guard lock(mutex_);
    return stoppedWhileHeld_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable_any changed_;
  bool arrived_ = false;
  bool released_ = false;
  bool stoppedWhileHeld_ = false;
};

}  // namespace tessary::test
