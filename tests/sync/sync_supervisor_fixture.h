#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <vector>

#include "foundation/defaults_suite.h"
#include "foundation/event_loop_main_actor.h"
#include "foundation/manual_clock.h"
#include "foundation/task_runner.h"
#include "sync/sync_status_writer.h"
#include "sync/pass/sync_supervisor.h"
#include "sync/pass/sync_supervisor_observer.h"
#include "tests/support/log_capture.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/wait_for.h"
#include "tests/sync/sync_fakes.h"

namespace tessary::test {

// A supervisor over fakes, a manual clock and a main actor that this (the test's) thread pumps.
class SyncSupervisorFixture : public testing::Test {
 protected:
  SyncSupervisorFixture() { currentUser.set(user); }

  // Also after a failed test: opens every gate, stops new requests and moves the clock on until
  // every started full sync and every background call has run out.
  ~SyncSupervisorFixture() override {
    for (const auto& gate : gates_) gate->open();
    supervisor.pause(false);
    inBackground([this] { runner.waitUntilIdle(); });
    mainActor.runUntil(
        [&] {
          clock.advance(std::chrono::seconds(10));
          return allBackgroundWorkDone();
        },
        kGenerousTimeout);
  }

  // A gate that the fixture opens at the end of the test at the latest.
  std::shared_ptr<Gate> makeGate() { return gates_.emplace_back(std::make_shared<Gate>()); }

  // Runs a blocking call on another thread; the fixture sees it finish before it tears down.
  std::shared_future<void> inBackground(std::function<void()> work) {
    return background_.emplace_back(std::async(std::launch::async, std::move(work)).share());
  }

  static bool isDone(const std::shared_future<void>& work) {
    return work.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  }

  // Waits, pumping the main actor, until no started work is left: no full sync runs or waits.
  void settle() {
    const auto idle = inBackground([this] { runner.waitUntilIdle(); });
    ASSERT_TRUE(mainActor.runUntil([&] { return isDone(idle); }, kGenerousTimeout)) << "work is still running";
    mainActor.runPending();
  }

  // Waits until exactly `count` threads sleep on the clock, settled at its current time.
  void awaitSleepers(std::size_t count) {
    ASSERT_TRUE(waitFor([&] { return clock.sleeperCount() == count; }))
        << clock.sleeperCount() << " sleepers, expected " << count;
    ASSERT_TRUE(clock.awaitSleepers(count));
  }

  ScopedLogCapture quiet;  // keeps the lines off the journal
  ManualClock clock;
  EventLoopMainActor mainActor;
  TaskRunner runner{4};
  LogRecorder log;
  Journal journal;
  SyncSupervisorObserver observer{clock};
  FakeFileEvents fileEvents{journal};
  FakeCurrentUser currentUser;
  std::shared_ptr<FakeUser> user = std::make_shared<FakeUser>("user-1", "/home/ada/Tessary", journal);
  FakeStoreObjects storeObjects{journal};
  FakeDetectors detectors{journal, storeObjects};
  FakeDetectionErrorClassifier detectionErrors;
  FakeAppDelegate appDelegate{journal, mainActor};
  FakeConfirmations confirmations{journal};
  TemporaryFolder folder;
  defaults::DefaultsSuite appGroup{folder.path() / "group.json"};
  SyncStatusWriter statuses{appGroup, clock};
  FakeMemoryReleaser memoryReleaser;
  // What the supervisor gets, over the fakes above.
  SyncSupervisorDependencies dependencies(std::size_t parallelTransfers = kParallelTransfers) {
    return {
        .clock = clock,
        .mainActor = mainActor,
        .taskRunner = runner,
        .observer = observer,
        .fileEvents = fileEvents,
        .currentUser = currentUser,
        .storeObjects = storeObjects,
        .detectors = detectors,
        .detectionErrors = detectionErrors,
        .appDelegate = appDelegate,
        .confirmations = confirmations,
        .statuses = statuses,
        .memoryReleaser = memoryReleaser,
        .log = log.channel(),
        .parallelTransfers = parallelTransfers,
    };
  }

  SyncSupervisor supervisor{dependencies()};

 private:
  bool allBackgroundWorkDone() const {
    for (const auto& work : background_) {
      if (!isDone(work)) return false;
    }
    return true;
  }

  std::vector<std::shared_ptr<Gate>> gates_;
  std::vector<std::shared_future<void>> background_;
};

}  // namespace tessary::test
