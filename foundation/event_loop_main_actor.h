#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "foundation/main_actor.h"

namespace tessary {

// A main actor over a queue that the thread which made it drains.
class EventLoopMainActor final : public MainActor {
 public:
  EventLoopMainActor();

  void post(std::function<void()> work) override;
  bool isMainThread() const override;

  // Runs what is queued now (and what that queues in turn); returns how many ran. Main thread only.
  std::size_t runPending();
  // Runs work as it arrives until `done` holds or the timeout passes; true when `done` held.
  // Main thread only.
  bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

 private:
  std::thread::id mainThread_;
  mutable std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> queue_;
};

}  // namespace tessary
