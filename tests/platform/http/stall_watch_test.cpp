#include "platform/http/stall_watch.h"

#include <gtest/gtest.h>

namespace tessary::platform::http {
namespace {

using namespace std::chrono_literals;

const StallWatch::Clock::time_point kStart{};

TEST(StallWatchTest, StalledOnlyOnceNoByteMovedForTheWholeLimit) {
  struct Step {
    std::chrono::seconds at;
    std::uint64_t bytesMoved;
    bool stalled;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"nothing from the start", {{59s, 0, false}, {60s, 0, true}}},
      // Far under a byte per second, and yet alive.
      {"one byte every 59 seconds",
       {{59s, 1, false}, {118s, 2, false}, {177s, 3, false}, {236s, 4, false}, {295s, 4, false}, {296s, 4, true}}},
      {"a burst, then silence", {{1s, 5000000, false}, {60s, 5000000, false}, {61s, 5000000, true}}},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    StallWatch watch(60s, kStart);
    for (const auto& step : testCase.steps) {
      SCOPED_TRACE(step.at.count());
      EXPECT_EQ(watch.stalled(kStart + step.at, step.bytesMoved), step.stalled);
    }
  }
}

}  // namespace
}  // namespace tessary::platform::http
