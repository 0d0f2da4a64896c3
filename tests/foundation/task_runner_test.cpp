/*
 * Posts work to TaskRunner from the test thread and checks where and whether it runs. Tasks run on
 * the runner's own threads, a task that throws does not stop later ones, and destruction completes
 * work still queued.
 */
#include "foundation/task_runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <stdexcept>

namespace tessary {
namespace {

TEST(TaskRunnerTest, RunsEveryPostedTaskOnItsThreadsAndOutlivesAThrowingOne) {
  std::atomic<int> done = 0;
  std::mutex mutex;
  std::set<std::thread::id> threads;
  {
    TaskRunner runner(3);
    // The throwing task is posted first, so each of the 100 tasks after it must still run for the
    // count to reach 100.
    runner.post([] { throw std::runtime_error("unawaited failure"); });
    for (int i = 0; i < 100; ++i) {
      runner.post([&] {
        {
          std::lock_guard lock(mutex);
          threads.insert(std::this_thread::get_id());
        }
        ++done;
      });
    }
    runner.waitUntilIdle();
    EXPECT_EQ(done, 100);
  }
  // Checked after the runner is destroyed: no task ran on the posting thread, and at most the 3
  // requested threads ran them.
  EXPECT_FALSE(threads.count(std::this_thread::get_id()));
  EXPECT_LE(threads.size(), 3u);
}

TEST(TaskRunnerTest, DestructionFinishesQueuedWork) {
  std::atomic<int> done = 0;
  {
    TaskRunner runner(1);
    for (int i = 0; i < 20; ++i) runner.post([&] { ++done; });
  }
  EXPECT_EQ(done, 20);
}

}  // namespace
}  // namespace tessary
