#include "sync/pass/sync_supervisor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/access_rejected_error.h"
#include "platform/file_events/inotify_event_stream.h"
#include "tests/platform/file_events/held_walk.h"
#include "tests/sync/sync_supervisor_fixture.h"

namespace tessary {
namespace {

using namespace std::chrono_literals;
using test::LogRecorder;
using testing::ElementsAre;

std::vector<std::string> messages(const LogRecorder& log) {
  std::vector<std::string> messages;
  for (const auto& line : log.lines()) messages.push_back(line.message);
  return messages;
}

class SyncSupervisorTest : public test::SyncSupervisorFixture {};

// Real inotify streams whose first walk of the tree the test holds.
class HeldWalkFileEvents final : public platform::file_events::FileEventService {
 public:
  HeldWalkFileEvents(MainActor& mainActor, Clock& clock, test::HeldWalk& walk)
      : mainActor_(mainActor), clock_(clock), walk_(walk) {}

  std::unique_ptr<platform::file_events::FileEventStream> createStream(const std::filesystem::path& root,
                                                                       Callback callback) override {
    return platform::file_events::InotifyEventStream::create(root, std::move(callback),
                                                             {mainActor_, clock_, 1s, Log::sync(), walk_.beforeWalk()});
  }

 private:
  MainActor& mainActor_;
  Clock& clock_;
  test::HeldWalk& walk_;
};

TEST_F(SyncSupervisorTest, StartLogsItsLinesAndRunsThePassWithoutTheWait) {
  const auto startedAt = clock.now();
  supervisor.start();
  settle();

  EXPECT_THAT(messages(log), ElementsAre("Sync watchers started", "Finder event stream created", "Full sync requested",
                                         "Full sync started", "Full sync completed"));
  const auto lines = log.lines();
  EXPECT_EQ(lines[0].level, Log::Level::info);
  EXPECT_EQ(lines[1].level, Log::Level::debug);
  EXPECT_THAT(lines[1].context, testing::Optional(testing::Not(testing::IsEmpty()))) << "the stream's handle";
  EXPECT_EQ(lines[2].level, Log::Level::debug);
  EXPECT_EQ(lines[2].context, "Sync service started");
  EXPECT_EQ(lines[3].level, Log::Level::info);
  EXPECT_EQ(lines[4].level, Log::Level::info);

  EXPECT_EQ(clock.now(), startedAt) << "the pass ran without the clock moving, so without a wait";
  EXPECT_EQ(journal.count("detect"), 1u);
  EXPECT_EQ(journal.entries()[0], "create stream on /home/ada/Tessary");
  EXPECT_EQ(journal.entries()[1], "stream start");
  EXPECT_TRUE(supervisor.isActive());
  EXPECT_TRUE(observer.isActive());
  EXPECT_FALSE(observer.isPerformingSync());
  EXPECT_EQ(observer.lastSync(), clock.now());
}

TEST_F(SyncSupervisorTest, StartOnAnActiveSupervisorDoesNothing) {
  supervisor.start();
  settle();
  const auto lineCount = log.lines().size();
  const auto journalCount = journal.entries().size();

  supervisor.start();
  settle();

  EXPECT_EQ(log.lines().size(), lineCount);
  EXPECT_EQ(journal.entries().size(), journalCount);
}

TEST_F(SyncSupervisorTest, RequestsWhilePausedAreDroppedWithoutALogLine) {
  const std::vector<SyncSupervisor::SyncReason> reasons = {
      SyncSupervisor::SyncReason::finderEvent, SyncSupervisor::SyncReason::syncTimer,
      SyncSupervisor::SyncReason::userInput, SyncSupervisor::SyncReason::serviceStarted};
  {
    SCOPED_TRACE("never started");
    for (const auto reason : reasons) supervisor.requestSync(reason);
    settle();
    EXPECT_TRUE(log.lines().empty());
  }
  {
    SCOPED_TRACE("paused after a start");
    supervisor.start();
    settle();
    supervisor.pause(false);
    settle();
    log.clear();

    for (const auto reason : reasons) supervisor.requestSync(reason);
    fileEvents.fire();
    settle();

    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(journal.count("detect"), 1u);
    EXPECT_FALSE(observer.isActive());
  }
}

TEST_F(SyncSupervisorTest, TwentyFileEventsWithinFiveSecondsGiveOnePassAfterTheTenSecondWait) {
  supervisor.start();
  settle();

  for (std::size_t event = 1; event <= 20; ++event) {
    fileEvents.fire();
    ASSERT_TRUE(log.waitForCount("Full sync requested: Finder event", event));
    if (event == 1) {
      ASSERT_TRUE(log.waitForCount("Sync debounce, waiting 10s", 1));
    }
    awaitSleepers(2);  // the timer and the wait
    if (event < 20) clock.advance(250ms);
  }
  clock.advance(5s);  // 9.75 s into the wait
  awaitSleepers(2);
  EXPECT_EQ(journal.count("detect"), 1u) << "no pass before the wait is over";

  clock.advance(250ms);
  ASSERT_TRUE(log.waitForCount("Full sync completed", 2));
  settle();

  EXPECT_EQ(journal.count("detect"), 2u);
  EXPECT_EQ(log.count("Full sync started"), 2u) << "the requests during the wait were absorbed";
}

TEST_F(SyncSupervisorTest, AFileEventDuringAPassGivesExactlyOneMoreFullSyncWithItsOwnWait) {
  auto gate = makeGate();
  detectors.script({{.gate = gate}, {}});
  supervisor.start();
  ASSERT_TRUE(gate->awaitArrivals(1));

  for (std::size_t event = 1; event <= 3; ++event) {
    fileEvents.fire();
    ASSERT_TRUE(log.waitForCount("Full sync requested: Finder event", event));
  }
  EXPECT_EQ(log.count("Full sync started"), 1u);
  gate->open();

  ASSERT_TRUE(log.waitForCount("Sync debounce, waiting 10s", 1));
  awaitSleepers(2);
  EXPECT_EQ(log.count("Full sync started"), 2u);
  EXPECT_EQ(journal.count("detect"), 1u);

  clock.advance(10s);
  ASSERT_TRUE(log.waitForCount("Full sync completed", 2));
  settle();

  EXPECT_EQ(log.count("Full sync started"), 2u);
  EXPECT_EQ(journal.count("detect"), 2u);
}

TEST_F(SyncSupervisorTest, SyncNowDuringATimerSyncsWaitDoesNotShortenItButTheNextFullSyncSkipsItsWait) {
  supervisor.start();
  settle();

  clock.advance(300s);
  ASSERT_TRUE(log.waitForCount("Full sync requested: Sync timer fired", 1));
  ASSERT_TRUE(log.waitForCount("Sync debounce, waiting 10s", 1));
  awaitSleepers(2);

  supervisor.requestSync(SyncSupervisor::SyncReason::userInput);
  EXPECT_EQ(log.count("Full sync requested: User input"), 1u);
  clock.advance(9s);
  awaitSleepers(2);
  EXPECT_EQ(journal.count("detect"), 1u) << "the wait goes on";

  clock.advance(1s);
  ASSERT_TRUE(log.waitForCount("Full sync completed", 2));
  settle();
  EXPECT_EQ(log.count("Full sync started"), 2u) << "the button's request was absorbed by that pass";

  const auto before = clock.now();
  fileEvents.fire();
  ASSERT_TRUE(log.waitForCount("Full sync completed", 3));
  settle();
  EXPECT_EQ(clock.now(), before);
  EXPECT_EQ(log.count("Sync debounce, waiting 10s"), 1u);
}

TEST_F(SyncSupervisorTest, PauseWithWaitPollsEveryTwoSecondsAndReturnsWithinTwoSecondsAfterThePass) {
  auto gate = makeGate();
  detectors.script({{.gate = gate}});
  supervisor.start();
  ASSERT_TRUE(gate->awaitArrivals(1));

  const auto paused = inBackground([this] { supervisor.pause(true); });
  ASSERT_TRUE(log.waitForCount("Waiting for sync to finish...", 1));
  for (std::size_t poll = 2; poll <= 3; ++poll) {
    awaitSleepers(1);  // the poll alone: the timer is suspended
    clock.advance(2s);
    ASSERT_TRUE(log.waitForCount("Waiting for sync to finish...", poll));
  }
  awaitSleepers(1);

  gate->open();
  ASSERT_TRUE(log.waitForCount("Full sync completed", 1));
  ASSERT_TRUE(test::waitFor([&] { return !supervisor.isPerformingSync(); }));
  EXPECT_NE(paused.wait_for(0s), std::future_status::ready) << "it notices at its next poll";

  clock.advance(2s);
  ASSERT_EQ(paused.wait_for(test::kGenerousTimeout), std::future_status::ready);
  EXPECT_EQ(log.count("Waiting for sync to finish..."), 3u);
  const auto all = messages(log);
  const auto pausedLine = std::find(all.begin(), all.end(), "Sync watchers paused");
  const auto firstWait = std::find(all.begin(), all.end(), "Waiting for sync to finish...");
  EXPECT_LT(pausedLine, firstWait);
  EXPECT_EQ(log.find("Waiting for sync to finish...")->level, Log::Level::debug);
  EXPECT_FALSE(supervisor.isActive());
}

TEST_F(SyncSupervisorTest, PauseWithWaitOnAPausedSupervisorReturnsAtOnceEvenWhileAPassRuns) {
  auto gate = makeGate();
  detectors.script({{.gate = gate}});
  supervisor.start();
  ASSERT_TRUE(gate->awaitArrivals(1));
  supervisor.pause(false);

  const auto paused = inBackground([this] { supervisor.pause(true); });
  EXPECT_EQ(paused.wait_for(test::kGenerousTimeout), std::future_status::ready);
  EXPECT_EQ(log.count("Waiting for sync to finish..."), 0u);
  EXPECT_EQ(log.count("Sync watchers paused"), 1u);
  EXPECT_TRUE(supervisor.isPerformingSync());

  gate->open();
  settle();
}

// A pass may be waiting for the main thread (the welcome window), and a pause that waits for the
// pass there would never return: debug builds stop at the call, whether or not a pass runs now.
TEST_F(SyncSupervisorTest, PauseWithWaitOnTheMainThreadStopsADebugBuild) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // the fixture runs worker threads
  supervisor.start();
  settle();
  ASSERT_TRUE(mainActor.isMainThread());

  EXPECT_DEBUG_DEATH(supervisor.pause(true), "main thread");
}

TEST_F(SyncSupervisorTest, APauseDropsTheRequestsThatArrivedDuringTheRunningPass) {
  auto gate = makeGate();
  detectors.script({{.gate = gate}, {}});
  supervisor.start();
  ASSERT_TRUE(gate->awaitArrivals(1));
  fileEvents.fire();
  ASSERT_TRUE(log.waitForCount("Full sync requested: Finder event", 1));

  supervisor.pause(false);
  gate->open();
  settle();

  EXPECT_EQ(log.count("Full sync started"), 1u);
  EXPECT_EQ(journal.count("detect"), 1u);
}

TEST_F(SyncSupervisorTest, APauseDuringTheWaitDoesNotPreventThatPass) {
  supervisor.start();
  settle();
  fileEvents.fire();
  ASSERT_TRUE(log.waitForCount("Sync debounce, waiting 10s", 1));
  awaitSleepers(2);

  supervisor.pause(false);
  awaitSleepers(1);  // the timer is suspended, the wait goes on
  clock.advance(10s);
  ASSERT_TRUE(log.waitForCount("Full sync completed", 2));
  settle();

  EXPECT_EQ(journal.count("detect"), 2u);
  EXPECT_EQ(log.count("Full sync started"), 2u);
  EXPECT_FALSE(supervisor.isActive());
}

TEST_F(SyncSupervisorTest, TheEventStreamIsMadeOnceOnTheFirstUsersFolderAndRestartedByLaterStarts) {
  supervisor.start();
  settle();
  supervisor.pause(false);
  // Log out, and sign in with another folder.
  currentUser.set(std::make_shared<test::FakeUser>("user-2", "/home/grace/Tessary", journal));
  supervisor.start();
  settle();

  EXPECT_EQ(journal.count("create stream on /home/ada/Tessary"), 1u);
  EXPECT_EQ(journal.count("create stream on /home/grace/Tessary"), 0u);
  EXPECT_EQ(journal.count("stream start"), 2u);
  EXPECT_EQ(journal.count("stream stop"), 1u);
  EXPECT_EQ(log.count("Sync watchers started"), 2u);
  EXPECT_EQ(journal.count("store object 2 for user-2"), 1u);
}

TEST_F(SyncSupervisorTest, WithoutAUserAtStartNoStreamIsMadeAndTheNextStartTriesAgain) {
  currentUser.set(nullptr);
  supervisor.start();
  settle();
  EXPECT_EQ(journal.count("create stream on /home/ada/Tessary"), 0u);
  EXPECT_FALSE(log.find("Failed to create finder event stream"));

  currentUser.set(user);
  supervisor.start();
  settle();
  EXPECT_EQ(journal.count("create stream on /home/ada/Tessary"), 1u);
  EXPECT_EQ(journal.count("stream start"), 1u);
}

TEST_F(SyncSupervisorTest, AStreamThatCannotBeMadeIsWarnedAboutAndTriedAgainAtTheNextStart) {
  fileEvents.failCreation = true;
  supervisor.start();
  settle();
  const auto warning = log.find("Failed to create finder event stream");
  ASSERT_TRUE(warning);
  EXPECT_EQ(warning->level, Log::Level::warning);
  EXPECT_FALSE(warning->context);
  EXPECT_EQ(journal.count("detect"), 1u) << "passes run without the stream";

  supervisor.pause(false);
  fileEvents.failCreation = false;
  supervisor.start();
  settle();
  EXPECT_EQ(journal.count("create stream on /home/ada/Tessary"), 2u);
  EXPECT_EQ(journal.count("stream start"), 1u);
  EXPECT_EQ(log.count("Failed to create finder event stream"), 1u);
}

TEST_F(SyncSupervisorTest, StartAndPauseDoNotWaitForTheWatcherToWalkTheSyncFolder) {
  const std::filesystem::path syncFolder = folder.path() / "Tessary";
  std::filesystem::create_directories(syncFolder / "Holiday");
  currentUser.set(std::make_shared<test::FakeUser>("user-1", syncFolder, journal));
  test::HeldWalk walk;
  HeldWalkFileEvents inotify{mainActor, clock, walk};
  fileEvents.makesStreams = &inotify;
  std::shared_future<void> started;
  // Also when the test fails: the walk goes on and the stream stops before `walk` goes.
  struct AtEnd {
    std::function<void()> run;
    ~AtEnd() { run(); }
  } atEnd{[&] {
    walk.release();
    if (started.valid()) started.wait();
    supervisor.pause(false);
  }};

  started = inBackground([this] { supervisor.start(); });
  ASSERT_EQ(started.wait_for(test::kGenerousTimeout), std::future_status::ready) << "start waited for the walk";
  ASSERT_TRUE(walk.awaitArrival());

  // The supervisor's lock is free while the walk is held: a pause goes through and ends the walk.
  const auto paused = inBackground([this] { supervisor.pause(false); });
  ASSERT_EQ(paused.wait_for(test::kGenerousTimeout), std::future_status::ready) << "pause waited for the walk";
  EXPECT_TRUE(walk.stoppedWhileHeld());
  EXPECT_FALSE(supervisor.isActive());
  settle();
}

class SyncSupervisorRetryTest : public SyncSupervisorTest {
 protected:
  // A pass whose one change fails with `error`.
  test::DetectionScript changeFailing(std::exception_ptr error) {
    auto diff = std::make_shared<test::ScriptedDiff>("upload", journal);
    diff->thrown = std::move(error);
    return {.diffs = {diff}};
  }
  static test::DetectionScript listFailing(std::exception_ptr error) { return {.failure = std::move(error)}; }
  static std::exception_ptr transient() { return std::make_exception_ptr(test::FakeTransientApiError()); }

  std::vector<std::string> retryDelays() const {
    std::vector<std::string> delays;
    for (const auto& line : log.lines()) {
      if (line.message == "Sync will be tried again after a transient failure") delays.push_back(line.context.value_or(""));
    }
    return delays;
  }

  // No pass until `delay` is over; then one requested by the retry, after the 10-second wait.
  void expectRetryAfter(std::chrono::seconds delay) {
    const std::size_t passes = journal.count("detect");
    clock.advance(delay - 1s);
    awaitSleepers(2);  // the 300-second timer and the retry
    settle();
    ASSERT_EQ(journal.count("detect"), passes) << "retried before " << delay.count() << "s";
    clock.advance(1s);
    awaitSleepers(2);  // the timer and the wait before the pass
    clock.advance(10s);
    awaitSleepers(2);  // the timer and the next retry
    settle();
    ASSERT_EQ(journal.count("detect"), passes + 1) << "not retried after " << delay.count() << "s";
  }
};

TEST_F(SyncSupervisorRetryTest, ATransientFailureIsTriedAgainAfterAWaitThatDoublesUpToTheIntervalAndResets) {
  detectors.script({changeFailing(transient()), listFailing(transient()), listFailing(transient()),
                    listFailing(transient()), listFailing(transient()), {}, changeFailing(transient())});
  supervisor.start();
  settle();  // t = 0: the change failed
  ASSERT_THAT(retryDelays(), ElementsAre("30s"));

  expectRetryAfter(30s);   // t = 40: the list failed
  expectRetryAfter(60s);   // t = 110
  expectRetryAfter(120s);  // t = 240
  EXPECT_THAT(retryDelays(), ElementsAre("30s", "60s", "120s", "240s"));
  std::vector<std::string> reasons;
  for (const auto& line : log.lines()) {
    if (line.message == "Full sync requested") reasons.push_back(line.context.value_or(""));
  }
  EXPECT_THAT(reasons, ElementsAre("Sync service started", "Retrying after a transient failure",
                                   "Retrying after a transient failure", "Retrying after a transient failure"));

  // The timer's pass at t = 310 fails too: the wait stops growing at the timer's interval.
  clock.advance(60s);
  awaitSleepers(3);  // the timer, the retry due at t = 480 and the wait before the timer's pass
  clock.advance(10s);
  awaitSleepers(2);  // the timer and the retry that replaced it
  settle();
  EXPECT_THAT(retryDelays(), ElementsAre("30s", "60s", "120s", "240s", "300s"));

  // A pass without such a failure drops the pending retry and starts the count again.
  supervisor.requestSync(SyncReason::userInput);
  settle();
  awaitSleepers(1);  // only the timer
  supervisor.requestSync(SyncReason::userInput);
  settle();
  EXPECT_THAT(retryDelays(), ElementsAre("30s", "60s", "120s", "240s", "300s", "30s"));
}

TEST_F(SyncSupervisorRetryTest, FailuresARetryCannotMendAndAPauseScheduleNoRetry) {
  detectors.script({changeFailing(std::make_exception_ptr(std::runtime_error("Permission denied"))),
                    listFailing(std::make_exception_ptr(test::FakeApiError())), changeFailing(transient())});
  supervisor.start();
  settle();
  awaitSleepers(1);
  supervisor.requestSync(SyncReason::userInput);
  settle();
  awaitSleepers(1);
  EXPECT_THAT(retryDelays(), testing::IsEmpty());

  supervisor.requestSync(SyncReason::userInput);
  settle();
  ASSERT_THAT(retryDelays(), ElementsAre("30s"));
  supervisor.pause(false);
  awaitSleepers(0);  // the retry is dropped with the timer
  clock.advance(60s);
  settle();
  EXPECT_EQ(journal.count("detect"), 3u);
}

// A pass that paused sync after a failure a retry could mend schedules no retry: nothing waits on
// the clock while paused, and after the next start the wait begins again at 30 seconds.
TEST_F(SyncSupervisorRetryTest, APassThatPausedSyncSchedulesNoRetry) {
  const auto failingChange = [this](const std::string& name, std::exception_ptr error) {
    auto diff = std::make_shared<test::ScriptedDiff>(name, journal);
    diff->thrown = std::move(error);
    return diff;
  };
  // The service refused the user's access for good: the pass pauses sync and asks for a sign-in.
  const auto refused =
      failingChange("refused", std::make_exception_ptr(Api::AccessRejectedError::renewedTokenRefused()));
  // The storage-limit alert of an upload, answered with "pause" while the pass runs.
  const auto overLimit = failingChange("over the limit", std::make_exception_ptr(std::runtime_error("Storage full")));
  overLimit->duringAction = [this] { supervisor.pause(false); };
  detectors.script({{.diffs = {failingChange("first", transient()), refused}},
                    {.diffs = {failingChange("second", transient()), overLimit}},
                    changeFailing(transient())});

  for (const char* pausing : {"an access refused for good", "the storage-limit alert answered with a pause"}) {
    SCOPED_TRACE(pausing);
    const std::size_t passes = journal.count("detect");
    supervisor.start();
    settle();
    ASSERT_EQ(journal.count("detect"), passes + 1);
    EXPECT_FALSE(supervisor.isActive());
    EXPECT_THAT(retryDelays(), testing::IsEmpty());
    awaitSleepers(0);
    // Past the first wait; short of the timer's next tick, which a start would deliver.
    clock.advance(60s);
    settle();
    EXPECT_EQ(journal.count("detect"), passes + 1);
  }

  // Started again, a transient failure waits the first wait.
  supervisor.start();
  settle();
  EXPECT_THAT(retryDelays(), ElementsAre("30s"));
  expectRetryAfter(30s);
}

// After every full sync, whatever its outcome, the memory it freed goes back: once the pass's
// detector and store object are gone, before the next pass, and without the supervisor's lock (the releaser asks the
// supervisor for its state, which would wait forever on a lock held around it).
TEST_F(SyncSupervisorRetryTest, EveryPassEndsByHandingBackTheMemoryItFreed) {
  detectors.script({{}, listFailing(std::make_exception_ptr(test::FakeApiError())), changeFailing(transient())});
  memoryReleaser.journal = &journal;
  memoryReleaser.during = [this] { static_cast<void>(supervisor.isPerformingSync()); };
  supervisor.start();
  settle();
  awaitSleepers(1);
  supervisor.requestSync(SyncReason::userInput);
  settle();
  awaitSleepers(1);
  supervisor.requestSync(SyncReason::userInput);
  settle();

  std::vector<std::string> steps;
  for (const auto& entry : journal.entries()) {
    if (entry == "detect" || entry == "release memory" || entry.ends_with(" released")) steps.push_back(entry);
  }
  EXPECT_THAT(steps, ElementsAre("detect", "detector 1 released", "store object 1 released", "release memory",  // in step
                                 "detect", "detector 2 released", "store object 2 released",
                                 "release memory",  // the list failed
                                 "detect", "detector 3 released", "store object 3 released",
                                 "release memory"  // a change failed
                                 ));
  EXPECT_EQ(memoryReleaser.calls(), 3);
}

// A real sync folder, for what a start clears away on disk.
class SyncSupervisorOnDiskTest : public SyncSupervisorTest {
 protected:
  SyncSupervisorOnDiskTest() {
    std::filesystem::create_directories(syncFolder);
    currentUser.set(std::make_shared<test::FakeUser>("user-1", syncFolder, journal));
  }

  // The temporary folder that a download of an earlier version, cut short, left: its name, and the
  // file it was writing.
  std::filesystem::path leftover(const std::filesystem::path& relative) {
    const auto path = syncFolder / relative;
    test::writeFile(path / "6F9619FF-8B86-D011-B42D-00C04FC964FF", "half a file");
    return path;
  }
  // The same, cut short before it made its file.
  std::filesystem::path emptyLeftover(const std::filesystem::path& relative) {
    const auto path = syncFolder / relative;
    std::filesystem::create_directories(path);
    return path;
  }

  std::vector<std::string> removalContexts() const {
    std::vector<std::string> contexts;
    for (const auto& line : log.lines()) {
      if (line.message != "Removed a leftover download folder" && line.message != "Removed a leftover download file")
        continue;
      EXPECT_EQ(line.level, Log::Level::info);
      contexts.push_back(line.context.value_or(""));
    }
    return contexts;
  }

  const std::filesystem::path syncFolder = folder.path() / "Tessary";
};

TEST_F(SyncSupervisorOnDiskTest, AStartRemovesLeftoverDownloadFilesAndFoldersAtAnyDepthAndNothingElse) {
  const std::vector<std::filesystem::path> leftovers = {
      leftover(".tessary-download-a1B2c3"),                    // beside a scrap
      leftover("Album/.tessary-download-Zq09xY"),              // beside an asset
      leftover("Album/Drums/Kicks/.tessary-download-000000"),  // deep in a project
      leftover(".cache/.tessary-download-zzzzzz"),             // inside a hidden folder
      emptyLeftover("Album/.tessary-download-EmPty1"),         // cut short before its file was made
      // The temporary files that downloads write beside their destination.
      test::writeFile(syncFolder / "Album" / ".tessary-download-f1f2f3", "half a file"),
      test::writeFile(syncFolder / "Album" / "Drums" / "Kicks" / ".tessary-download-ab12cd", "half a file"),
      test::writeFile(syncFolder / ".tessary-download-9e8d7c", ""),
  };
  const std::vector<std::filesystem::path> kept = {
      leftover(".tessary-download"),                // no unique suffix
      leftover("Album/tessary-download-a1b2c3"),    // not hidden
      leftover("Album/.tessary-download-a1b2c"),    // suffix too short
      leftover("Album/.tessary-download-a1b2c3d"),  // suffix too long
      leftover("Album/.tessary-download-a1b-c3"),   // not only letters and digits
      leftover("Album/.Tessary-download-a1b2c3"),   // another name
      test::writeFile(syncFolder / "Album" / ".tessary-download-f1f2f", "a file with too short a suffix"),
      test::writeFile(syncFolder / "Album" / "Drums" / "kick.wav", "the user's file"),
  };
  // Links are not followed, and a link is not a folder even when its name is a leftover's.
  const auto outside = folder.path() / "Outside";
  const auto outsideLeftover = outside / ".tessary-download-ab12cd";
  test::writeFile(outsideLeftover / "file", "outside the sync folder");
  std::filesystem::create_directory_symlink(outside, syncFolder / "Album" / "Linked");
  std::filesystem::create_directory_symlink(outside, syncFolder / ".tessary-download-lnk123");
  const auto outsideFile = test::writeFile(folder.path() / "outside.wav", "the user's file outside");
  std::filesystem::create_symlink(outsideFile, syncFolder / "Album" / ".tessary-download-lnk456");

  supervisor.start();
  settle();

  for (const auto& path : leftovers) EXPECT_FALSE(std::filesystem::exists(path)) << path;
  for (const auto& path : kept) EXPECT_TRUE(std::filesystem::exists(path)) << path;
  EXPECT_TRUE(std::filesystem::exists(outsideLeftover / "file"));
  EXPECT_TRUE(std::filesystem::is_symlink(syncFolder / ".tessary-download-lnk123"));
  EXPECT_TRUE(std::filesystem::is_symlink(syncFolder / "Album" / ".tessary-download-lnk456"));
  EXPECT_EQ(test::readFile(outsideFile), "the user's file outside");
  std::vector<std::string> removed;
  for (const auto& path : leftovers) removed.push_back(path.string());
  EXPECT_THAT(removalContexts(), testing::UnorderedElementsAreArray(removed));
  EXPECT_EQ(journal.count("detect"), 1u) << "the pass runs after the removal";
  const auto all = messages(log);
  const auto completed = std::find(all.begin(), all.end(), "Full sync completed");
  EXPECT_LT(std::find(all.begin(), all.end(), "Removed a leftover download folder"), completed);
  EXPECT_LT(std::find(all.begin(), all.end(), "Removed a leftover download file"), completed);
}

// Only what the app made goes: the user's own files and folders whose names look like a leftover's
// stay, with everything in them.
TEST_F(SyncSupervisorOnDiskTest, AStartKeepsTheUsersItemsThatOnlyLookLikeLeftovers) {
  namespace fs = std::filesystem;
  const auto outsideFile = test::writeFile(folder.path() / "outside.wav", "the user's file outside");
  const auto file = [](const char* content) {
    return [content](const fs::path& path) { test::writeFile(path, content); };
  };
  const auto folderHolding = [](std::vector<std::pair<const char*, const char*>> files) {
    return [files](const fs::path& path) {
      fs::create_directories(path);
      for (const auto& [name, content] : files) test::writeFile(path / name, content);
    };
  };
  const struct {
    const char* what;
    const char* path;
    std::function<void(const fs::path&)> make;
  } cases[] = {
      {"a file whose suffix is not the app's own", ".tessary-download-Mine42", file("the user's notes")},
      {"a file with upper-case letters in its suffix", "Album/.tessary-download-a1B2c3", file("the user's take")},
      {"a folder of the user's files", "Proj/.tessary-download-Notes1",
       folderHolding({{"notes.txt", "one"}, {"todo.txt", "two"}})},
      {"an earlier version's file with a user's file beside it", "Proj/.tessary-download-abc123",
       folderHolding({{"6F9619FF-8B86-D011-B42D-00C04FC964FF", "half a file"}, {"mine.txt", "the user's"}})},
      {"the one item named as an earlier version's file is a folder", "Proj/.tessary-download-Zq09xY",
       [](const fs::path& path) {
         fs::create_directories(path / "6F9619FF-8B86-D011-B42D-00C04FC964FF");
         test::writeFile(path / "6F9619FF-8B86-D011-B42D-00C04FC964FF" / "deep.txt", "the user's");
       }},
      {"the one item named as an earlier version's file is a link", "Proj/.tessary-download-Lnk789",
       [&](const fs::path& path) {
         fs::create_directories(path);
         fs::create_symlink(outsideFile, path / "6F9619FF-8B86-D011-B42D-00C04FC964FF");
       }},
      {"the one file is named by a lower-case UUID", "Proj/.tessary-download-LoWer1",
       folderHolding({{"6f9619ff-8b86-d011-b42d-00c04fc964ff", "the user's"}})},
      {"a folder named like the app's temporary file, with a user's file", "Album/.tessary-download-0a1b2c",
       folderHolding({{"take.wav", "the user's take"}})},
      {"a pipe named like the app's temporary file", "Album/.tessary-download-abcdef",
       [](const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
  };
  for (const auto& c : cases) {
    fs::create_directories((syncFolder / c.path).parent_path());
    c.make(syncFolder / c.path);
  }
  // Everything below the sync folder, with each file's contents, before and after.
  const auto snapshot = [&] {
    std::map<std::string, std::string> items;
    for (auto it = fs::recursive_directory_iterator(syncFolder); it != fs::recursive_directory_iterator(); ++it) {
      const auto type = it->symlink_status().type();
      items[it->path().lexically_relative(syncFolder).string()] =
          type == fs::file_type::regular ? test::readFile(it->path()) : "(" + std::to_string(static_cast<int>(type)) + ")";
    }
    return items;
  };
  const auto before = snapshot();

  supervisor.start();
  settle();

  const auto after = snapshot();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& [path, contents] : before) {
      if (!path.starts_with(c.path)) continue;
      const auto kept = after.find(path);
      if (kept == after.end()) {
        ADD_FAILURE() << path << " was removed";
        continue;
      }
      EXPECT_EQ(kept->second, contents) << path;
    }
  }
  EXPECT_EQ(after, before);
  EXPECT_THAT(removalContexts(), testing::IsEmpty());
  EXPECT_EQ(journal.count("detect"), 1u);
}

// A sync folder that is gone (an unmounted disk, a folder moved away) pauses sync; once it is back,
// sync starts again by itself, without a restart.
TEST_F(SyncSupervisorOnDiskTest, APauseForAMissingSyncFolderEndsOnceTheFolderIsBack) {
  detectors.script({{.failure = std::make_exception_ptr(test::FakeListingError())}, {}});
  const auto away = folder.path() / "Away";
  std::filesystem::rename(syncFolder, away);
  supervisor.start();
  settle();
  ASSERT_FALSE(supervisor.isActive());
  ASSERT_EQ(journal.count("detect"), 1u);

  // While it is away, each look at it (every 10 seconds) finds it missing and starts nothing.
  for (int look = 0; look < 3; ++look) {
    awaitSleepers(1);
    clock.advance(10s);
    awaitSleepers(1);
    settle();
  }
  EXPECT_FALSE(supervisor.isActive());
  EXPECT_EQ(journal.count("detect"), 1u);

  std::filesystem::rename(away, syncFolder);
  clock.advance(9s);
  awaitSleepers(1);
  settle();
  EXPECT_FALSE(supervisor.isActive()) << "looked before its time";
  clock.advance(1s);
  ASSERT_TRUE(mainActor.runUntil([&] { return journal.count("detect") == 2u; }, test::kGenerousTimeout));
  settle();

  EXPECT_TRUE(supervisor.isActive());
  EXPECT_TRUE(observer.isActive());
  const auto all = messages(log);
  const auto back = std::find(all.begin(), all.end(), "Sync folder is back");
  ASSERT_NE(back, all.end());
  EXPECT_EQ(*std::next(back), "Sync watchers started");
  // Only the 300-second timer waits, once its thread has gone to sleep: no more looks at the folder.
  awaitSleepers(1);
}

// A pause or a start by someone else ends the wait for the folder: it never overrides them.
TEST_F(SyncSupervisorOnDiskTest, APauseWhileWaitingForTheSyncFolderEndsTheWait) {
  detectors.script({{.failure = std::make_exception_ptr(test::FakeListingError())}, {}});
  supervisor.start();
  settle();
  ASSERT_FALSE(supervisor.isActive());
  awaitSleepers(1);

  supervisor.pause(false);
  // The repeating timer's thread, suspended by the first pause, may only now be leaving its sleep.
  awaitSleepers(0);
  clock.advance(60s);
  settle();
  EXPECT_FALSE(supervisor.isActive());
  EXPECT_EQ(journal.count("detect"), 1u);
}

// A running pass may be downloading into a folder of that name; only a start clears them, and it
// waits for a running pass to end.
TEST_F(SyncSupervisorOnDiskTest, LeftoversAreRemovedOncePerStartAndNeverWhileAPassRuns) {
  supervisor.start();
  settle();
  const auto folderOfARunningDownload = leftover("Album/.tessary-download-R2d2C3");

  supervisor.requestSync(SyncSupervisor::SyncReason::userInput);
  settle();
  EXPECT_TRUE(std::filesystem::exists(folderOfARunningDownload)) << "a later pass of the same start leaves it";

  auto gate = makeGate();
  detectors.script({{.gate = gate}, {}});
  supervisor.requestSync(SyncSupervisor::SyncReason::userInput);
  ASSERT_TRUE(gate->awaitArrivals(1));
  supervisor.pause(false);
  supervisor.start();
  EXPECT_TRUE(std::filesystem::exists(folderOfARunningDownload)) << "a start while a pass runs leaves it for now";

  gate->open();
  settle();
  EXPECT_FALSE(std::filesystem::exists(folderOfARunningDownload)) << "the full sync after the running pass";
  EXPECT_EQ(journal.count("detect"), 4u);
  EXPECT_THAT(removalContexts(), ElementsAre(folderOfARunningDownload.string()));
}

}  // namespace
}  // namespace tessary
