/*
 * Checks that a ManualClock sleeper wakes only when advance reaches its deadline or a stop is
 * requested, that a deadline already past returns at once, and that a system clock sleep also ends
 * on a stop request.
 */
#include "foundation/manual_clock.h"

#include <gtest/gtest.h>

#include <future>

namespace tessary {
namespace {

using namespace std::chrono_literals;

TEST(ManualClockTest, SleeperWakesOnlyWhenAnAdvanceReachesItsDeadline) {
  ManualClock clock;
  const auto wallStart = clock.now();
  auto slept = std::async(std::launch::async, [&] { return clock.sleepFor(10s); });

  // awaitSleepers(1) waits until the sleeper is asleep, so the advance cannot come before the
  // sleep starts.
  ASSERT_TRUE(clock.awaitSleepers(1));
  clock.advance(9s);
  ASSERT_TRUE(clock.awaitSleepers(1)) << "still asleep after 9 of 10 seconds";
  EXPECT_EQ(slept.wait_for(0s), std::future_status::timeout);

  clock.advance(1s);
  EXPECT_TRUE(slept.get());
  // now() moved by exactly the 10 s advanced, 9 s plus 1 s.
  EXPECT_EQ(clock.now() - wallStart, 10s);
  EXPECT_EQ(clock.sleeperCount(), 0u);
}

TEST(ManualClockTest, StopRequestEndsTheSleepEarly) {
  ManualClock clock;
  std::stop_source stop;
  auto slept = std::async(std::launch::async, [&] { return clock.sleepFor(1h, stop.get_token()); });
  ASSERT_TRUE(clock.awaitSleepers(1));
  stop.request_stop();
  // sleepFor answers false when the stop wakes it and true when the deadline is reached.
  EXPECT_FALSE(slept.get());
}

TEST(ManualClockTest, PastDeadlineReturnsAtOnce) {
  ManualClock clock;
  EXPECT_TRUE(clock.sleepUntil(clock.monotonicNow()));
  EXPECT_TRUE(clock.sleepFor(-1s));
}

TEST(SystemClockTest, StopRequestEndsALongSleep) {
  std::stop_source stop;
  auto slept = std::async(std::launch::async, [&] { return Clock::system().sleepFor(1h, stop.get_token()); });
  // The stop may come before the sleep begins, and either way the call must return false instead
  // of sleeping an hour.
  stop.request_stop();
  EXPECT_FALSE(slept.get());
  EXPECT_TRUE(Clock::system().sleepFor(0s));
}

}  // namespace
}  // namespace tessary
