#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "foundation/clock.h"

namespace tessary {

// A suspendable repeating timer. Ticks run on the timer's own thread, never on the thread that
// resumed it. The schedule is fixed when the timer first resumes: ticks fall every interval after
// that moment. Ticks missed while suspended are delivered as one tick on the next resume, and the
// schedule goes on unchanged. Suspend and resume are balanced whatever the callers do: a second
// resume or a suspend of a suspended timer does nothing.
class RepeatingTimer {
 public:
  explicit RepeatingTimer(double timeIntervalSeconds, Clock& clock = Clock::system());
  // Stops the ticks in either state; a tick in progress on another thread is finished first.
  ~RepeatingTimer();

  RepeatingTimer(const RepeatingTimer&) = delete;
  RepeatingTimer& operator=(const RepeatingTimer&) = delete;

  // Run at every tick; may be set or cleared at any time.
  void setEventHandler(std::function<void()> handler);
  void resume();
  void suspend();
  bool isResumed() const;
  // When the next tick falls, on the clock's monotonic time; nothing while suspended.
  std::optional<Clock::Instant> nextTick() const;
  double timeInterval() const { return timeInterval_; }

 private:
  struct State;
  void startWorker();
  static void run(std::shared_ptr<State> state);

  double timeInterval_;
  std::shared_ptr<State> state_;
};

}  // namespace tessary
