#include "sync/ordered_fetches.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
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

TEST(OrderedFetchesTest, AFailureIsThrownAsItWasAndNoFetchStartsAfterIt) {
  std::atomic<int> started = 0;
  {
    OrderedFetches<int> fetches(
        5,
        [&](std::size_t index) -> int {
          ++started;
          if (index == 0) throw std::out_of_range("list 0");
          return 1;
        },
        1, 1);
    try {
      fetches.takeNext();
      ADD_FAILURE() << "no failure";
    } catch (const std::out_of_range& error) {
      EXPECT_STREQ(error.what(), "list 0");
    }
  }
  EXPECT_EQ(started, 1);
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
