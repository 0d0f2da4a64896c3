#include "foundation/event_loop_main_actor.h"

#include <stdexcept>

namespace tessary {

EventLoopMainActor::EventLoopMainActor() : mainThread_(std::this_thread::get_id()) {}

void EventLoopMainActor::post(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(work));
  }
  posted_.notify_all();
}

bool EventLoopMainActor::isMainThread() const { return std::this_thread::get_id() == mainThread_; }

std::size_t EventLoopMainActor::runPending() {
  if (!isMainThread()) throw std::logic_error("EventLoopMainActor pumped off its main thread");
  std::size_t count = 0;
  for (;;) {
    std::function<void()> work;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) return count;
      work = std::move(queue_.front());
      queue_.pop_front();
    }
    work();
    ++count;
  }
}

bool EventLoopMainActor::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    runPending();
    if (done()) return true;
    std::unique_lock lock(mutex_);
    // Wake for new work; `done` may also turn true by another thread's doing, so look again often.
    if (!posted_.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(5)),
                            [&] { return !queue_.empty(); }) &&
        std::chrono::steady_clock::now() >= deadline) {
      lock.unlock();
      runPending();
      return done();
    }
  }
}

}  // namespace tessary
