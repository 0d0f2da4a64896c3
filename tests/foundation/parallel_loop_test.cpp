#include "foundation/parallel_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace tessary {
namespace {

TEST(ParallelLoopTest, RunsEveryStepOnceRunAfterRun) {
  for (const std::size_t chunk : {16u, 1u, 7u}) {
    SCOPED_TRACE(chunk);
    ParallelLoop loop(3, chunk);
    ASSERT_EQ(loop.workers(), 4u);
    // Below, at and past the size in which steps are handed out, and runs of every size one after
    // another on the same helpers.
    for (const std::size_t count : {0u, 1u, 15u, 16u, 17u, 1000u, 5u, 4096u}) {
      SCOPED_TRACE(count);
      std::vector<std::atomic<int>> runs(count);
      loop.run(count, [&](std::size_t, std::size_t index) { ++runs[index]; });
      for (std::size_t index = 0; index < count; ++index) ASSERT_EQ(runs[index], 1) << index;
    }
  }
}

TEST(ParallelLoopTest, StepsHandedOutOneByOneRunAtTheSameTime) {
  // Four long steps on four workers: each waits until all four have started, which happens only
  // when no worker took two of them.
  ParallelLoop loop(3, 1);
  std::mutex mutex;
  std::condition_variable allStarted;
  std::size_t started = 0;
  std::atomic<int> timedOut = 0;
  loop.run(4, [&](std::size_t, std::size_t) {
    std::unique_lock lock(mutex);
    if (++started == 4) allStarted.notify_all();
    if (!allStarted.wait_for(lock, std::chrono::seconds(30), [&] { return started == 4; })) ++timedOut;
  });
  EXPECT_EQ(timedOut, 0);
}

TEST(ParallelLoopTest, EachWorkerNumberIsOneThreadAndZeroIsTheCaller) {
  // A step keeps state per worker number, so a number must never be shared by two threads.
  for (const std::size_t helpers : {0u, 2u}) {
    SCOPED_TRACE(helpers);
    ParallelLoop loop(helpers);
    std::mutex mutex;
    std::map<std::size_t, std::thread::id> threads;
    bool shared = false;
    for (int run = 0; run < 20; ++run) {
      loop.run(2000, [&](std::size_t worker, std::size_t) {
        std::lock_guard lock(mutex);
        const auto [known, added] = threads.emplace(worker, std::this_thread::get_id());
        if (!added && known->second != std::this_thread::get_id()) shared = true;
      });
    }
    EXPECT_FALSE(shared);
    EXPECT_LE(threads.size(), helpers + 1);
    ASSERT_TRUE(threads.count(0));
    EXPECT_EQ(threads[0], std::this_thread::get_id());
    for (const auto& [worker, thread] : threads) EXPECT_LE(worker, helpers);
  }
}

}  // namespace
}  // namespace tessary
