#include "platform/file_events/inotify_event_stream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>

#include "foundation/event_loop_main_actor.h"
#include "foundation/log.h"
#include "foundation/manual_clock.h"
#include "platform/file_events/inotify_file_event_service.h"
#include "tests/platform/file_events/held_walk.h"
#include "tests/support/log_capture.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/wait_for.h"

namespace tessary::platform::file_events {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Counts what is posted, so a test can tell that a callback is on its way to the main thread.
class CountingMainActor final : public MainActor {
 public:
  explicit CountingMainActor(EventLoopMainActor& loop) : loop_(loop) {}
  void post(std::function<void()> work) override {
    ++posted;
    loop_.post(std::move(work));
  }
  bool isMainThread() const override { return loop_.isMainThread(); }

  std::atomic<int> posted = 0;

 private:
  EventLoopMainActor& loop_;
};

class InotifyEventStreamTest : public testing::Test {
 protected:
  std::unique_ptr<FileEventStream> makeStream(const fs::path& root) {
    return service.createStream(root, [this] {
      ++callbacks;
      if (!loop.isMainThread()) ++offMainCallbacks;
    });
  }

  // Lets the window that a change opened run out, and waits for its callback.
  void passLatencyAndAwaitCallbacks(int expected) {
    ASSERT_TRUE(clock.awaitSleepers(1)) << "no change was noticed";
    clock.advance(1s);
    ASSERT_TRUE(loop.runUntil([&] { return callbacks >= expected; }, test::kGenerousTimeout));
    loop.runPending();
  }

  test::ScopedLogCapture capture;
  test::TemporaryFolder folder;
  const fs::path root = folder.path() / "Tessary";
  ManualClock clock;
  EventLoopMainActor loop;
  CountingMainActor mainActor{loop};
  InotifyFileEventService service{mainActor, clock, 1s};
  int callbacks = 0;
  int offMainCallbacks = 0;

  void SetUp() override { fs::create_directories(root); }
};

TEST_F(InotifyEventStreamTest, ABurstInFoldersMadeAfterStartGivesOneCallbackAndTheNewFoldersAreWatched) {
  auto stream = makeStream(root);
  ASSERT_TRUE(stream);
  stream->start();

  fs::create_directories(root / "Holiday" / "raw" / "day 1");
  test::writeFile(root / "Holiday" / "raw" / "day 1" / "IMG_0001.jpg", "bytes");
  test::writeFile(root / "Holiday" / "raw" / "day 1" / "IMG_0002.jpg", "bytes");
  passLatencyAndAwaitCallbacks(1);
  EXPECT_EQ(callbacks, 1) << "one window, one callback";

  test::writeFile(root / "Holiday" / "raw" / "day 1" / "IMG_0003.jpg", "bytes");
  passLatencyAndAwaitCallbacks(2);
  EXPECT_EQ(callbacks, 2);
  EXPECT_EQ(offMainCallbacks, 0);
}

TEST_F(InotifyEventStreamTest, ChangesToExistingFilesAndRemovalsAreReported) {
  fs::create_directories(root / "Holiday");
  test::writeFile(root / "Holiday" / "notes.txt", "bytes");
  auto stream = makeStream(root);
  stream->start();

  test::writeFile(root / "Holiday" / "notes.txt", "edited");
  passLatencyAndAwaitCallbacks(1);
  fs::rename(root / "Holiday" / "notes.txt", root / "Holiday" / "renamed.txt");
  passLatencyAndAwaitCallbacks(2);
  fs::remove_all(root / "Holiday");
  passLatencyAndAwaitCallbacks(3);
  EXPECT_EQ(callbacks, 3);
}

TEST_F(InotifyEventStreamTest, StopDropsTheOpenWindowAndAStartedAgainStreamReportsOnlyNewChanges) {
  auto stream = makeStream(root);
  stream->start();
  test::writeFile(root / "before stop.txt", "bytes");
  ASSERT_TRUE(clock.awaitSleepers(1));

  auto stopped = std::async(std::launch::async, [&] { stream->stop(); });
  if (stopped.wait_for(test::kGenerousTimeout) != std::future_status::ready) {
    clock.advance(1s);  // let the stuck stop return before failing
    stopped.wait();
    FAIL() << "stop waited for the open window to run out";
  }
  EXPECT_EQ(clock.sleeperCount(), 0u) << "the window was closed";
  clock.advance(1s);
  test::writeFile(root / "while stopped.txt", "bytes");
  EXPECT_EQ(clock.sleeperCount(), 0u);
  loop.runPending();
  EXPECT_EQ(callbacks, 0);

  stream->start();
  test::writeFile(root / "after start.txt", "bytes");
  passLatencyAndAwaitCallbacks(1);
  EXPECT_EQ(callbacks, 1);
}

TEST_F(InotifyEventStreamTest, ACallbackAlreadyOnItsWayWhenTheStreamStopsDoesNotRun) {
  auto stream = makeStream(root);
  stream->start();
  test::writeFile(root / "scrap.txt", "bytes");
  ASSERT_TRUE(clock.awaitSleepers(1));
  clock.advance(1s);
  ASSERT_TRUE(test::waitFor([&] { return mainActor.posted == 1; }));

  stream->stop();
  stream.reset();  // the posted callback outlives the stream
  loop.runPending();
  EXPECT_EQ(callbacks, 0);
}

TEST_F(InotifyEventStreamTest, AnOverflowingQueueLogsAWarningStillDeliversAndWatchesFoldersMadeMeanwhile) {
  std::ifstream limitFile("/proc/sys/fs/inotify/max_queued_events");
  int queueLimit = 0;
  limitFile >> queueLimit;
  if (queueLimit <= 0 || queueLimit > 100000) GTEST_SKIP() << "queue limit " << queueLimit;

  auto stream = makeStream(root);
  stream->start();
  test::writeFile(root / "first.txt", "bytes");
  ASSERT_TRUE(clock.awaitSleepers(1));
  // While the window is open nobody reads the queue: every file adds at least two events.
  for (int file = 0; file < queueLimit; ++file) test::writeFile(root / ("flood " + std::to_string(file)), "bytes");
  fs::create_directories(root / "Late");

  passLatencyAndAwaitCallbacks(1);
  EXPECT_EQ(callbacks, 1);
  EXPECT_TRUE(capture.log().contains("[!!] File event queue overflowed, changes were lost"));

  test::writeFile(root / "Late" / "inside.txt", "bytes");
  passLatencyAndAwaitCallbacks(2);
}

TEST_F(InotifyEventStreamTest, StartReturnsBeforeTheTreeIsWalkedAndWhatChangesDuringTheWalkIsReported) {
  fs::create_directories(root / "Holiday" / "raw");
  test::writeFile(root / "Holiday" / "raw" / "notes.txt", "bytes");
  test::HeldWalk walk;
  auto stream = InotifyEventStream::create(root, [this] { ++callbacks; },
                                           {mainActor, clock, 1s, Log::sync(), walk.beforeWalk()});
  ASSERT_TRUE(stream);

  auto started = std::async(std::launch::async, [&] { stream->start(); });
  if (started.wait_for(test::kGenerousTimeout) != std::future_status::ready) {
    walk.release();
    started.wait();
    FAIL() << "start waited for the walk of the tree";
  }
  ASSERT_TRUE(walk.awaitArrival());
  // In the watched root, and in a folder that the walk has not reached yet.
  test::writeFile(root / "during the walk.txt", "bytes");
  fs::create_directory(root / "Made during the walk");
  test::writeFile(root / "Holiday" / "raw" / "notes.txt", "edited");
  walk.release();
  ASSERT_NO_FATAL_FAILURE(passLatencyAndAwaitCallbacks(1));
  EXPECT_EQ(callbacks, 1);

  // Once the walk is done, the folders it found and the one made meanwhile are watched.
  test::writeFile(root / "Made during the walk" / "a.txt", "bytes");
  ASSERT_NO_FATAL_FAILURE(passLatencyAndAwaitCallbacks(2));
  test::writeFile(root / "Holiday" / "raw" / "b.txt", "bytes");
  ASSERT_NO_FATAL_FAILURE(passLatencyAndAwaitCallbacks(3));
  EXPECT_EQ(callbacks, 3);
  stream->stop();
}

TEST_F(InotifyEventStreamTest, ASyncFolderThatIsALinkToAFolderIsWatchedThroughTheLink) {
  const fs::path target = folder.path() / "Elsewhere";
  fs::create_directories(target / "Holiday");
  const fs::path link = folder.path() / "Linked";
  fs::create_directory_symlink(target, link);
  auto stream = makeStream(link);
  stream->start();

  test::writeFile(link / "notes.txt", "bytes");
  ASSERT_NO_FATAL_FAILURE(passLatencyAndAwaitCallbacks(1));
  test::writeFile(target / "Holiday" / "cover.jpg", "bytes");
  ASSERT_NO_FATAL_FAILURE(passLatencyAndAwaitCallbacks(2));
  EXPECT_EQ(callbacks, 2);
  EXPECT_TRUE(capture.log().texts("sync").empty());
  stream->stop();
}

TEST_F(InotifyEventStreamTest, AMissingFolderIsWarnedAboutAtStart) {
  auto stream = makeStream(root / "missing");
  ASSERT_TRUE(stream);
  stream->start();
  const auto texts = capture.log().texts("sync");
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].rfind("[!!] Could not watch folder for file events", 0), 0u) << texts[0];
  stream->stop();
}

}  // namespace
}  // namespace tessary::platform::file_events
