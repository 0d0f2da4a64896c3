/*
 * Checks EventLoopMainActor: invoke from another thread runs the work on the main thread and hands
 * back its result or exception, invoke on the main thread runs inline, posted work runs in order
 * through runPending, and pumping from another thread is refused. Each test builds the actor on
 * the thread it treats as main.
 */
#include "foundation/event_loop_main_actor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>

namespace tessary {
namespace {

using namespace std::chrono_literals;

TEST(EventLoopMainActorTest, InvokeFromAnotherThreadRunsOnTheMainThreadAndReturnsTheResult) {
  EventLoopMainActor mainActor;
  const auto mainThread = std::this_thread::get_id();
  std::atomic<bool> ranOnMain = false;

  auto result = std::async(std::launch::async, [&] {
    return mainActor.invoke([&] {
      ranOnMain = std::this_thread::get_id() == mainThread && mainActor.isMainThread();
      return 41 + 1;
    });
  });
  // The worker blocks in invoke until the main thread runs its work, so the main thread must pump
  // with runUntil; the 20 s limit keeps a hang from stalling the test.
  ASSERT_TRUE(mainActor.runUntil([&] { return result.wait_for(0s) == std::future_status::ready; }, 20s));
  EXPECT_EQ(result.get(), 42);
  EXPECT_TRUE(ranOnMain);
}

TEST(EventLoopMainActorTest, InvokeOnTheMainThreadRunsInline) {
  EventLoopMainActor mainActor;
  int value = 0;
  mainActor.invoke([&] { value = 7; });
  EXPECT_EQ(value, 7);
  // The inline call queued nothing, so runPending runs zero items.
  EXPECT_EQ(mainActor.runPending(), 0u);
}

TEST(EventLoopMainActorTest, InvokeRethrowsTheWorksException) {
  EventLoopMainActor mainActor;
  auto result = std::async(std::launch::async, [&] {
    mainActor.invoke([]() -> int { throw std::runtime_error("window failed"); });
  });
  ASSERT_TRUE(mainActor.runUntil([&] { return result.wait_for(0s) == std::future_status::ready; }, 20s));
  EXPECT_THROW(result.get(), std::runtime_error);
}

TEST(EventLoopMainActorTest, PostedWorkRunsInOrderIncludingWorkPostedWhileRunning) {
  EventLoopMainActor mainActor;
  std::vector<int> order;
  mainActor.post([&] {
    order.push_back(1);
    mainActor.post([&] { order.push_back(3); });
  });
  mainActor.post([&] { order.push_back(2); });
  EXPECT_EQ(order, std::vector<int>{});
  // The item posted while the first runs is counted too, so runPending keeps going until the queue
  // is empty: 3 items, with the new one after the 2 already queued.
  EXPECT_EQ(mainActor.runPending(), 3u);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(EventLoopMainActorTest, PumpingOffTheMainThreadIsRefused) {
  EventLoopMainActor mainActor;
  auto result = std::async(std::launch::async, [&] { return mainActor.runPending(); });
  // runPending on the async thread throws logic_error, which the future carries out to get().
  EXPECT_THROW(result.get(), std::logic_error);
}

}  // namespace
}  // namespace tessary
