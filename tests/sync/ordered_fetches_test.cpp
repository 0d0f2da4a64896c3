#include "sync/detection/ordered_fetches.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "tests/support/wait_for.h"

namespace tessary {
namespace {

TEST(OrderedFetchesTest, ResultsComeInIndexOrderWhicheverFetchEndsFirst) {
  std::vector<std::promise<int>> answers(4);
  std::vector<std::shared_future<int>> waits;
  for (auto& answer : answers) waits.push_back(answer.get_future().share());
  std::atomic<int> started = 0;
  OrderedFetches<int> fetches(
      4,
      [&](std::size_t index) {
        ++started;
        return waits[index].get();
      },
      4, 4);
  ASSERT_TRUE(test::waitFor([&] { return started == 4; }));
  // The last ends first.
  for (int index = 3; index >= 0; --index) answers[index].set_value(index * 10);
  for (int index = 0; index < 4; ++index) EXPECT_EQ(fetches.takeNext(), index * 10);
}

TEST(OrderedFetchesTest, AFetchStartsOnlyAFewPlacesAfterTheResultsTaken) {
  constexpr std::size_t kAhead = 2;
  std::atomic<std::size_t> taken = 0;
  // How far past the results taken each fetch was when it started.
  std::vector<std::size_t> lead(10);
  OrderedFetches<std::size_t> fetches(
      10,
      [&](std::size_t index) {
        lead[index] = index - taken;
        return index;
      },
      4, kAhead);
  for (std::size_t index = 0; index < 10; ++index) {
    EXPECT_EQ(fetches.takeNext(), index);
    ++taken;
  }
  // A fetch may start as soon as the one before it is handed over, just before `taken` counts it.
  for (std::size_t index = 0; index < 10; ++index) EXPECT_LE(lead[index], kAhead) << index;
}

// Counts the worker threads that ended: each worker makes one on its first fetch, and a thread
// destroys its own when it exits.
class ThreadExits {
 public:
  void noteThisThread() {
    struct Notice {
      ThreadExits* exits;
      ~Notice() {
        std::lock_guard lock(exits->mutex_);
        ++exits->count_;
      }
    };
    thread_local Notice notice{this};
  }
  int count() {
    std::lock_guard lock(mutex_);
    return count_;
  }

 private:
  std::mutex mutex_;
  int count_ = 0;
};

// The order is forced, so a fetch started after the failure shows in every run: fetch 0 fails
// once fetch 1 runs on the other worker, fetch 1 is held until the failure was taken, and the
// test waits until each worker either ended or started another fetch before it ends the fetches.
TEST(OrderedFetchesTest, AFailureIsThrownAsItWasAndNoFetchStartsAfterIt) {
  std::atomic<int> started = 0;
  std::latch bothRunning(2);
  std::promise<void> failureTaken;
  const std::shared_future<void> holdFetch1 = failureTaken.get_future().share();
  ThreadExits exits;
  {
    OrderedFetches<int> fetches(
        6,
        [&](std::size_t index) -> int {
          ++started;
          exits.noteThisThread();
          if (index == 0) {
            bothRunning.arrive_and_wait();
            throw std::out_of_range("list 0");
          }
          if (index == 1) {
            bothRunning.count_down();
            holdFetch1.wait();
          }
          return 1;
        },
        2, 2);
    try {
      fetches.takeNext();
      ADD_FAILURE() << "no failure";
    } catch (const std::out_of_range& error) {
      EXPECT_STREQ(error.what(), "list 0");
    }
    failureTaken.set_value();
    // With the failure taken there is room for one more fetch: each worker either ends or starts it.
    ASSERT_TRUE(test::waitFor([&] { return exits.count() == 2 || started > 2; }));
  }
  EXPECT_EQ(started, 2);
}

TEST(OrderedFetchesTest, NothingToFetchStartsNoThread) {
  std::atomic<int> started = 0;
  {
    OrderedFetches<int> fetches(
        0, [&](std::size_t) { return ++started; }, 4, 4);
    EXPECT_EQ(fetches.size(), 0u);
  }
  EXPECT_EQ(started, 0);
}

}  // namespace
}  // namespace tessary
