#include "sync/pass/sync_supervisor_observer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "foundation/manual_clock.h"

namespace tessary {
namespace {

using namespace std::chrono_literals;

TEST(SyncSupervisorObserverTest, EndingASyncStampsTheTimeAndEveryChangeIsPublished) {
  ManualClock clock;
  SyncSupervisorObserver observer(clock);
  std::vector<std::string> seen;
  const auto id = observer.addListener([&] {
    seen.push_back(std::string(observer.isActive() ? "active" : "inactive") + "/" +
                   (observer.isPerformingSync() ? "syncing" : "idle"));
  });

  observer.setActive(true);
  observer.setPerformingSync(true);
  EXPECT_FALSE(observer.lastSync()) << "starting a sync stamps nothing";
  clock.advance(42s);
  observer.setPerformingSync(false);
  EXPECT_EQ(observer.lastSync(), clock.now());

  observer.removeListener(id);
  observer.setActive(false);
  EXPECT_EQ(seen, (std::vector<std::string>{"active/idle", "active/syncing", "active/idle"}));
}

}  // namespace
}  // namespace tessary
