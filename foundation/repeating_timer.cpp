#include "foundation/repeating_timer.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>

namespace tessary {

// Shared with the worker thread, so that a timer released from inside its own handler leaves the
// worker valid state to finish with.
struct RepeatingTimer::State {
  State(Clock& clock, Clock::Duration interval)
      : clock(clock), interval(std::max(interval, Clock::Duration(1))) {}

  Clock& clock;
  const Clock::Duration interval;

  std::mutex mutex;
  std::condition_variable resumedOrReleased;
  std::function<void()> handler;
  bool resumed = false;
  bool released = false;
  bool scheduled = false;
  Clock::Instant nextTick{};
  // Cuts the worker's sleep short when the state changes.
  std::stop_source wake;
  std::thread worker;

  void wakeWorker() {
    wake.request_stop();
    resumedOrReleased.notify_all();
  }
};

RepeatingTimer::RepeatingTimer(double timeIntervalSeconds, Clock& clock)
    : timeInterval_(timeIntervalSeconds),
      state_(std::make_shared<State>(
          clock, std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(timeIntervalSeconds)))) {}

RepeatingTimer::~RepeatingTimer() {
  std::thread worker;
  {
    std::lock_guard lock(state_->mutex);
    state_->released = true;
    state_->handler = nullptr;
    state_->wakeWorker();
    worker = std::move(state_->worker);
  }
  if (!worker.joinable()) return;
  if (worker.get_id() == std::this_thread::get_id()) {
    worker.detach();  // released from its own handler: the worker ends when the handler returns
  } else {
    worker.join();
  }
}

void RepeatingTimer::setEventHandler(std::function<void()> handler) {
  std::lock_guard lock(state_->mutex);
  state_->handler = std::move(handler);
}

void RepeatingTimer::resume() {
  std::lock_guard lock(state_->mutex);
  if (state_->resumed) return;
  state_->resumed = true;
  if (!state_->scheduled) {
    state_->scheduled = true;
    state_->nextTick = state_->clock.monotonicNow() + state_->interval;
    state_->worker = std::thread(run, state_);
  }
  state_->wakeWorker();
}

void RepeatingTimer::suspend() {
  std::lock_guard lock(state_->mutex);
  if (!state_->resumed) return;
  state_->resumed = false;
  state_->wakeWorker();
}

bool RepeatingTimer::isResumed() const {
  std::lock_guard lock(state_->mutex);
  return state_->resumed;
}

std::optional<Clock::Instant> RepeatingTimer::nextTick() const {
  std::lock_guard lock(state_->mutex);
  if (!state_->resumed) return std::nullopt;
  return state_->nextTick;
}

void RepeatingTimer::run(std::shared_ptr<State> state) {
  std::unique_lock lock(state->mutex);
  while (!state->released) {
    if (!state->resumed) {
      state->resumedOrReleased.wait(lock, [&] { return state->released || state->resumed; });
      continue;
    }
    const auto now = state->clock.monotonicNow();
    if (now >= state->nextTick) {
      // One tick for however many were due; the next one stays on the original schedule.
      const auto due = (now - state->nextTick) / state->interval + 1;
      state->nextTick += due * state->interval;
      auto handler = state->handler;
      lock.unlock();
      if (handler) handler();
      lock.lock();
      continue;
    }
    state->wake = std::stop_source();
    const auto token = state->wake.get_token();
    const auto deadline = state->nextTick;
    lock.unlock();
    state->clock.sleepUntil(deadline, token);
    lock.lock();
  }
}

}  // namespace tessary
