// A pass that fails says what failed, when, for how many items and when the next attempt runs, and
// the views keep it until a pass completes: the real pass and supervisor against the devservice,
// with the manual clock.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fcntl.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "sync/detection/diff_detector_factory.h"
#include "sync/pass/pass_failures.h"
#include "sync/pass/sync_supervisor.h"
#include "tests/support/wait_for.h"
#include "tests/sync/real_pass_fixture.h"

namespace tessary::test {
namespace {

using namespace std::chrono_literals;

// What a dropped request gives: the service read it whole, wrote a status line and closed the
// connection before the body it announced.
constexpr const char* kNoAnswer = "Transferred a partial file";

const devservice::Route kUploads{"POST", "/v0.1/assets"};
const devservice::Route kScrapList{"GET", "/v0.1/assets"};

// A file over the upload size limit, without writing its bytes.
void sparseFileOver500MB(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, 500000001), 0);
  ::close(fd);
}

class FailedPassTest : public RealPassFixture {};

// What the pass tells of itself: which failures count, how many items, and the reason in one line.
TEST_F(FailedPassTest, APassSaysWhatFailedInItAndHowManyItems) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    bool completed;
    std::optional<std::string> reason;
    std::size_t failedItems;
  };
  const Case cases[] = {
      {"nothing to do", [] {}, true, std::nullopt, 0},
      {"the service stops answering the uploads",
       [&] {
         for (const char* name : {"a.txt", "b.txt", "c.txt"}) diskFileAt(name, name);
         service.dropRequests(kUploads, 1 << 20);
       },
       false, kNoAnswer, 3},
      // Every upload failed alike, but one more failed its own way: the most frequent reason wins.
      {"a file over the size limit beside the failed uploads",
       [&] { sparseFileOver500MB(syncDirectory / "huge.bin"); }, false, kNoAnswer, 4},
      {"the uploads go through again, but not the file over the size limit", [&] { service.clearFaults(); },
       false, "Attached file is too large to upload", 1},
      {"the scrap list answered 502", [&] { service.answerWith(kScrapList, {502, "{}"}); }, false,
       "The request failed with status code 502", 0},
      {"the file over the limit is gone", [&] {
         service.clearFaults();
         std::filesystem::remove(syncDirectory / "huge.bin");
       },
       true, std::nullopt, 0},
      {"no listener at the service's address", [&] { service.stop(); }, false, "Couldn't connect to server", 0},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    testCase.arrange();
    const SyncPassOutcome outcome = runPass();
    EXPECT_EQ(outcome.completed, testCase.completed);
    ASSERT_EQ(outcome.failure.has_value(), testCase.reason.has_value());
    if (!outcome.failure) continue;
    EXPECT_EQ(outcome.failure->reason, *testCase.reason);
    EXPECT_EQ(outcome.failure->failedItems, testCase.failedItems);
  }
}

TEST_F(FailedPassTest, AMissingSyncFolderFailsThePassAndNoUserEndsItWithoutAFailure) {
  std::filesystem::remove_all(syncDirectory);
  SyncPassOutcome outcome = runPass();
  EXPECT_FALSE(outcome.completed);
  ASSERT_TRUE(outcome.failure.has_value());
  EXPECT_EQ(outcome.failure->reason, "Sync directory does not exist");
  EXPECT_EQ(outcome.failure->failedItems, 0u);

  // Signed out: the views show that, not a failed pass.
  users.user = nullptr;
  outcome = runPass();
  EXPECT_FALSE(outcome.completed);
  EXPECT_FALSE(outcome.failure.has_value());
}

TEST(FailureReasonTest, IsOneShortLine) {
  const std::string longText(400, 'x');
  const struct {
    const char* name;
    std::exception_ptr error;
    std::string reason;
  } cases[] = {
      {"a transfer's details are left out",
       std::make_exception_ptr(platform::http::TransportError(
           7, "Couldn't connect to server: Failed to connect to 127.0.0.1 port 8980 after 0 ms: Couldn't connect to server")),
       "Couldn't connect to server"},
      {"only the first line", std::make_exception_ptr(std::runtime_error("Disk full\nwhile writing a.txt")), "Disk full"},
      {"cut when long", std::make_exception_ptr(std::runtime_error(longText)), std::string(160, 'x') + "…"},
      {"cut on a character boundary", std::make_exception_ptr(std::runtime_error(std::string(159, 'x') + "é and more")),
       std::string(159, 'x') + "…"},
      {"no text", std::make_exception_ptr(std::runtime_error("")), "Unknown error"},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    EXPECT_EQ(failureReason(testCase.error), testCase.reason);
  }
}

// The real supervisor over the real pass: the failure and the next attempt reach its observer.
class FailedPassSupervisorTest : public RealPassFixture {
 protected:
  void TearDown() override {
    supervisor->pause(false);
    // Every started full sync (a 10-second wait, a pass) and every pending call runs out.
    std::atomic<bool> idle = false;
    std::thread waiter([&] {
      runner.waitUntilIdle();
      idle = true;
    });
    mainActor.runUntil(
        [&] {
          clock.advance(10s);
          return idle.load();
        },
        kGenerousTimeout);
    waiter.join();
    supervisor.reset();
  }

  // Pumps the main thread until the observer heard of the end of a pass that `ended` accepts.
  void awaitPassEnd(const std::function<bool()>& ended) {
    ASSERT_TRUE(mainActor.runUntil([&] { return !observer.isPerformingSync() && ended(); }, kGenerousTimeout))
        << "no pass ended as expected";
  }

  // Waits until exactly `count` threads sleep on the clock, settled at its current time.
  void awaitSleepers(std::size_t count) {
    ASSERT_TRUE(waitFor([&] { return clock.sleeperCount() == count; }))
        << clock.sleeperCount() << " sleepers, expected " << count;
    ASSERT_TRUE(clock.awaitSleepers(count));
  }

  NextSyncAttempt at(Clock::Duration after) const { return {NextSyncAttempt::Kind::at, started + after}; }

  DiffDetectorFactory detectors{users, *api, clock, *container, changeServices()};
  FakeMemoryReleaser memoryReleaser;
  std::unique_ptr<SyncSupervisor> supervisor = std::make_unique<SyncSupervisor>(SyncSupervisorDependencies{
      .clock = clock,
      .mainActor = mainActor,
      .taskRunner = runner,
      .observer = observer,
      .fileEvents = fileEvents,
      .currentUser = users,
      .storeObjects = storeObjects,
      .detectors = detectors,
      .detectionErrors = classifier,
      .appDelegate = appDelegate,
      .confirmations = confirmations,
      .statuses = statuses,
      .memoryReleaser = memoryReleaser,
      .parallelTransfers = parallelTransfers,
  });
  const Clock::WallTime started = clock.now();
};

// The service stops answering the uploads of a first sync: the failure is shown with its count, its
// reason, its time and the retry 30 seconds on (after the 10-second wait); once the service answers
// again, the retry completes and the failure goes, the next attempt then being the timer's.
TEST_F(FailedPassSupervisorTest, TheFailureStaysUntilAPassCompletes) {
  for (int index = 1; index <= 5; ++index) diskFileAt("file " + std::to_string(index) + ".txt", "some bytes");
  service.dropRequests(kUploads, 1 << 20);
  supervisor->start();
  ASSERT_NO_FATAL_FAILURE(awaitPassEnd([&] { return observer.failure().has_value(); }));
  EXPECT_EQ(*observer.failure(), (SyncFailure{started, kNoAnswer, 5}));
  EXPECT_EQ(observer.nextAttempt(), at(40s));

  service.clearFaults();
  awaitSleepers(2);  // the timer and the retry
  clock.advance(30s);
  awaitSleepers(2);  // the timer and the wait before the retry's pass
  // The retry runs: the failure is still shown while it does.
  ASSERT_TRUE(mainActor.runUntil([&] { return observer.isPerformingSync(); }, kGenerousTimeout));
  EXPECT_TRUE(observer.failure().has_value());
  clock.advance(10s);
  ASSERT_NO_FATAL_FAILURE(awaitPassEnd([&] { return !observer.failure().has_value(); }));
  // The timer started with the supervisor: its next tick, then the wait.
  EXPECT_EQ(observer.nextAttempt(), at(310s));
}

// Which next attempt each failure leads to, and that a pause tells there is none.
TEST_F(FailedPassSupervisorTest, TheNextAttemptIsTheRetryTheTimerOrTheFoldersReturn) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    SyncFailure failure;
    NextSyncAttempt next;
  };
  const Case cases[] = {
      {"a list the server failed: the retry", [&] { service.answerWith(kScrapList, {502, "{}"}); },
       {started, "The request failed with status code 502", 0}, at(40s)},
      {"a list the server refused: no retry, the timer",
       [&] { service.answerWith(kScrapList, {404, "{}"}); }, {started, "The request failed with status code 404", 0},
       at(310s)},
      {"a file over the size limit: no retry, the timer",
       [&] {
         service.clearFaults();
         sparseFileOver500MB(syncDirectory / "huge.bin");
       },
       {started, "Attached file is too large to upload", 1}, at(310s)},
      {"the sync folder is gone: once it is back",
       [&] { std::filesystem::remove_all(syncDirectory); },
       {started, "Sync directory does not exist", 0}, {NextSyncAttempt::Kind::whenSyncFolderReturns}},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    observer.setFailure(std::nullopt);
    testCase.arrange();
    if (supervisor->isActive()) {
      supervisor->requestSync(SyncReason::userInput);
    } else {
      supervisor->start();
    }
    ASSERT_NO_FATAL_FAILURE(awaitPassEnd([&] { return observer.failure().has_value(); }));
    EXPECT_EQ(*observer.failure(), testCase.failure);
    EXPECT_EQ(observer.nextAttempt(), testCase.next);
  }

  // Paused by the user while it waits for the folder: no pass runs by itself any more.
  supervisor->pause(false);
  mainActor.runPending();
  EXPECT_EQ(observer.nextAttempt(), NextSyncAttempt{});
  EXPECT_TRUE(observer.failure().has_value());
}

}  // namespace
}  // namespace tessary::test
