/*
 * Runs RepeatingTimer against a ManualClock, so time moves only when a test advances it, and
 * counts each tick in a TickRecorder that the timer's own thread calls. makeTimer wires a timer's
 * handler to the fixture's recorder. advanceAndSettle waits after each advance until one sleeper
 * is back on the clock, which means the timer thread has run every tick that came due and is
 * waiting again. Only after that wait is a tick count exact.
 */
#include "foundation/repeating_timer.h"

#include <gtest/gtest.h>

#include <memory>

#include "foundation/manual_clock.h"
#include "tests/foundation/tick_recorder.h"

namespace tessary {
namespace {

using namespace std::chrono_literals;

class RepeatingTimerTest : public testing::Test {
 protected:
  // The handler captures the fixture, so each test keeps the returned timer local and drops it
  // before the fixture's clock and recorder go away.
  std::unique_ptr<RepeatingTimer> makeTimer(double seconds) {
    auto timer = std::make_unique<RepeatingTimer>(seconds, clock);
    timer->setEventHandler([this] { ticks.tick(); });
    return timer;
  }

  // Advances the clock and waits until the timer's thread went back to sleep, so every tick that
  // the advance made due has run.
  void advanceAndSettle(Clock::Duration duration) {
    clock.advance(duration);
    // An ASSERT inside a void helper records the failure and returns from the helper only, so the
    // calling test goes on.
    ASSERT_TRUE(clock.awaitSleepers(1));
  }

  ManualClock clock;
  test::TickRecorder ticks;
};

TEST_F(RepeatingTimerTest, FirstTickComesOneIntervalAfterTheFirstResume) {
  auto timer = makeTimer(300);
  clock.advance(1000s);  // time before the first resume does not count
  timer->resume();
  // Waiting for the sleeper fixes the schedule at this clock time, so 299 s later is one second
  // short of the first tick and 300 s later is exactly on it.
  ASSERT_TRUE(clock.awaitSleepers(1));

  advanceAndSettle(299s);
  EXPECT_EQ(ticks.count(), 0);
  advanceAndSettle(1s);
  EXPECT_EQ(ticks.count(), 1);
  advanceAndSettle(300s);
  EXPECT_EQ(ticks.count(), 2);
}

TEST_F(RepeatingTimerTest, TicksRunOffTheResumingThread) {
  auto timer = makeTimer(10);
  timer->resume();
  clock.advance(10s);
  ASSERT_TRUE(ticks.waitForCount(1));
  EXPECT_NE(ticks.lastThread(), std::this_thread::get_id());
}

TEST_F(RepeatingTimerTest, ResumeTwiceThenSuspendOnceLeavesItSuspended) {
  auto timer = makeTimer(300);
  timer->resume();
  timer->resume();
  timer->suspend();
  EXPECT_FALSE(timer->isResumed());

  // 650 s passes two due times, 300 s and 600 s, yet a suspended timer calls nothing.
  clock.advance(650s);
  EXPECT_EQ(ticks.count(), 0);

  // The ticks missed while suspended arrive as one, and the schedule stays where it was.
  timer->resume();
  // On resume the two missed ticks arrive as a single call, and the next due time stays at 900 s,
  // the third multiple of 300 from the first resume: 650 + 249 = 899 s, one second short.
  ASSERT_TRUE(ticks.waitForCount(1));
  ASSERT_TRUE(clock.awaitSleepers(1));
  EXPECT_EQ(ticks.count(), 1);
  advanceAndSettle(249s);  // 899 s after the first resume
  EXPECT_EQ(ticks.count(), 1);
  advanceAndSettle(1s);  // 900 s
  EXPECT_EQ(ticks.count(), 2);
}

TEST_F(RepeatingTimerTest, SuspendOfANeverResumedTimerDoesNothing) {
  auto timer = makeTimer(10);
  timer->suspend();
  EXPECT_FALSE(timer->isResumed());
  // No sleeper shows that a suspend on a fresh timer starts no thread.
  EXPECT_EQ(clock.sleeperCount(), 0u);

  timer->resume();
  EXPECT_TRUE(timer->isResumed());
  ASSERT_TRUE(clock.awaitSleepers(1));
  advanceAndSettle(10s);
  EXPECT_EQ(ticks.count(), 1);
}

TEST_F(RepeatingTimerTest, ReleaseInEitherStateStopsTheTicks) {
  for (const bool suspendFirst : {true, false}) {
    auto timer = makeTimer(10);
    timer->resume();
    ASSERT_TRUE(clock.awaitSleepers(1));
    if (suspendFirst) timer->suspend();
    // The sleeper count is checked right after reset, so destroying the timer must end its thread
    // before returning, whether it was suspended or running.
    timer.reset();
    EXPECT_EQ(clock.sleeperCount(), 0u) << "the timer's thread has ended";
  }
  // Both timers are gone, so advancing far past their 10-second interval must produce no tick.
  clock.advance(100s);
  EXPECT_EQ(ticks.count(), 0);
}

TEST_F(RepeatingTimerTest, ReleaseFromItsOwnHandlerCompletes) {
  auto timer = std::make_unique<RepeatingTimer>(5, clock);
  timer->setEventHandler([&] {
    // The timer is destroyed from inside its own handler; the test only completes if that call
    // returns, and the tick after it still lands in the fixture's recorder.
    timer.reset();
    ticks.tick();
  });
  timer->resume();
  clock.advance(5s);
  ASSERT_TRUE(ticks.waitForCount(1));
  EXPECT_EQ(timer, nullptr);
}

TEST_F(RepeatingTimerTest, HandlerCanBeReplacedAndClearedWhileRunning) {
  auto timer = makeTimer(10);
  timer->resume();
  ASSERT_TRUE(clock.awaitSleepers(1));
  advanceAndSettle(10s);
  ASSERT_EQ(ticks.count(), 1);

  test::TickRecorder other;
  timer->setEventHandler([&] { other.tick(); });
  advanceAndSettle(10s);
  EXPECT_EQ(ticks.count(), 1);
  EXPECT_EQ(other.count(), 1);

  // With the handler cleared, the due tick runs with nothing to call and neither recorder counts
  // it.
  timer->setEventHandler(nullptr);
  advanceAndSettle(10s);
  EXPECT_EQ(other.count(), 1);
}

}  // namespace
}  // namespace tessary
