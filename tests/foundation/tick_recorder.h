/*
 * Records each call to tick with the calling thread and lets another thread wait for a count. One
 * mutex guards the count and thread id; tick signals the condition variable that waitForCount
 * sleeps on.
 */
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace tessary::test {

// Counts a timer's ticks and lets the test wait for them.
class TickRecorder {
 public:
  void tick() {
    {
      std::lock_guard lock(mutex_);
      ++count_;
      lastThread_ = std::this_thread::get_id();
    }
    // Notifying after the lock is released lets a waiter wake and take the mutex at once.
    ticked_.notify_all();
  }
  int count() const {
    std::lock_guard lock(mutex_);
    return count_;
  }
  std::thread::id lastThread() const {
    std::lock_guard lock(mutex_);
    return lastThread_;
  }
  bool waitForCount(int count, std::chrono::seconds timeout = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    // The predicate is checked before sleeping and after each wake, so ticks that came before the
    // call count and spurious wakeups are ignored; false means the timeout passed first.
    return ticked_.wait_for(lock, timeout, [&] { return count_ >= count; });
  }

 private:
  // Mutable so the const getters can lock it.
  mutable std::mutex mutex_;
  std::condition_variable ticked_;
  int count_ = 0;
  std::thread::id lastThread_;
};

}  // namespace tessary::test
