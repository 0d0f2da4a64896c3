// The sync folder's path comes to name another folder while the app runs: a symbolic link to a
// folder elsewhere, or another real folder put in its place. Through the real supervisor and pass,
// the real detector, store and devservice: no pass runs on the other folder, sync pauses as for a
// missing folder, and it starts again by itself once the chosen folder is back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/task_runner.h"
#include "store/cd_asset_read_only.h"
#include "store/cd_project_read_only.h"
#include "sync/detection/diff_detector_factory.h"
#include "sync/detection/sync_detection_error_classifier.h"
#include "sync/pass/core_data_factory.h"
#include "sync/pass/sync_supervisor.h"
#include "sync/pass/sync_supervisor_observer.h"
#include "tests/support/wait_for.h"
#include "tests/sync/detection_service_fixture.h"
#include "tests/sync/sync_fakes.h"

namespace tessary::test {
namespace {

using namespace std::chrono_literals;

// Every file below `root` with its bytes, by path relative to `root`; links are not followed.
std::map<std::string, std::string> filesBelow(const std::filesystem::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) files[entry.path().lexically_relative(root).string()] = readFile(entry.path());
  }
  return files;
}

class ReplacedSyncFolderTest : public DetectionServiceFixture {
 protected:
  ~ReplacedSyncFolderTest() override {
    if (!supervisor) return;
    supervisor->pause(false);
    settle();
    supervisor.reset();
  }

  // Starts the real supervisor, as the app does once a user is signed in, and waits for its pass.
  void start() {
    supervisor = std::make_unique<SyncSupervisor>(SyncSupervisorDependencies{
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
    });
    supervisor->start();
    settle();
  }

  // Waits, pumping the main actor, until no started work is left.
  void settle() {
    auto idle = std::async(std::launch::async, [this] { runner.waitUntilIdle(); });
    ASSERT_TRUE(mainActor.runUntil([&] { return idle.wait_for(0s) == std::future_status::ready; }, kGenerousTimeout))
        << "work is still running";
    mainActor.runPending();
  }

  // Waits until exactly `count` threads sleep on the clock.
  void awaitSleepers(std::size_t count) {
    ASSERT_TRUE(waitFor([&] { return clock.sleeperCount() == count; }))
        << clock.sleeperCount() << " sleepers, expected " << count;
    ASSERT_TRUE(clock.awaitSleepers(count));
  }

  // Moves the clock to the supervisor's next look at the sync folder, which finds it still away and
  // waits for the next.
  void lookFindsItAway() {
    awaitSleepers(1);
    clock.advance(10s);
    awaitSleepers(1);
    settle();
  }

  // Moves the clock to the supervisor's next look at the sync folder and waits for the pass that
  // the look starts, the pass number `pass`.
  void lookStartsPass(std::size_t pass) {
    awaitSleepers(1);
    clock.advance(10s);
    ASSERT_TRUE(mainActor.runUntil([&] { return linesWith("Full sync completed") == pass; }, kGenerousTimeout))
        << "no pass after the look";
    settle();
  }

  std::size_t linesWith(const std::string& text) {
    std::size_t count = 0;
    for (const auto* lines : {&capture.log(), &capture.belowMinimum()}) {
      for (const auto& line : lines->texts("sync")) count += line.find(text) != std::string::npos ? 1 : 0;
    }
    return count;
  }

  std::vector<std::string> requestLines() const {
    std::vector<std::string> lines;
    for (const auto& request : service.requests()) lines.push_back(request.method + " " + request.target);
    return lines;
  }

  struct StoreRows {
    std::vector<store::CDProjectReadOnly> projects;
    std::vector<store::CDAssetReadOnly> scraps;
    std::vector<store::CDAssetReadOnly> assets;
    friend bool operator==(const StoreRows&, const StoreRows&) = default;
  };
  StoreRows storeRows() { return {cd->loadProjects(), cd->loadScraps(), cd->loadProjectAssets("p1")}; }

  TaskRunner runner{2};
  SyncSupervisorObserver observer{clock};
  Journal journal;
  FakeFileEvents fileEvents{journal};
  CoreDataFactory storeObjects{*container};
  SyncDetectionErrorClassifier classifier;
  FakeMemoryReleaser memoryReleaser;
  FakeAppDelegate appDelegate{journal, mainActor};
  DiffDetectorFactory detectors{users, *api, clock, *container, changeServices()};
  std::unique_ptr<SyncSupervisor> supervisor;
};

struct Replacement {
  const char* name;
  // Puts the folder `other` at the sync folder's path, the real one having been moved away.
  std::function<void(const std::filesystem::path& syncDirectory, const std::filesystem::path& other)> replace;
  // Takes it away again.
  std::function<void(const std::filesystem::path& syncDirectory, const std::filesystem::path& other)> undo;
};

TEST_F(ReplacedSyncFolderTest, NoPassRunsOnAnotherFolderAtTheSyncFoldersPathAndSyncResumesOnceTheChosenOneIsBack) {
  const std::vector<Replacement> replacements = {
      {"a symbolic link to another folder",
       [](const auto& syncDirectory, const auto& other) {
         std::filesystem::create_directory_symlink(other, syncDirectory);
       },
       [](const auto& syncDirectory, const auto&) { std::filesystem::remove(syncDirectory); }},
      {"another real folder",
       [](const auto& syncDirectory, const auto& other) { std::filesystem::rename(other, syncDirectory); },
       [](const auto& syncDirectory, const auto& other) { std::filesystem::rename(syncDirectory, other); }},
  };
  const auto album = syncedProject("p1", "Album");
  syncedFile(&album, "a.wav", "a");
  syncedFile(nullptr, "notes.txt", "notes");
  start();
  ASSERT_TRUE(supervisor->isActive());
  ASSERT_EQ(linesWith("Full sync completed"), 1u);
  const auto away = folder.path() / "Tessary away";
  const auto other = folder.path() / "Other";
  std::size_t passes = 1;
  std::size_t pauses = 0;

  for (const auto& replacement : replacements) {
    SCOPED_TRACE(replacement.name);
    // The server gains a file the next pass would download; the other folder holds files of its own,
    // one named as a download's temporary file, and none of the user's.
    seedServerAsset("p1", std::string("new ") + replacement.name + ".wav", "new");
    writeFile(other / "Elsewhere" / "theirs.txt", "theirs");
    writeFile(other / "stranger.txt", "stranger");
    writeFile(other / ".tessary-download-Ab12Cd", "half a file of theirs");
    const auto otherFiles = filesBelow(other);
    const auto realFiles = filesBelow(syncDirectory);
    const StoreRows rowsBefore = storeRows();
    service.clearRequests();

    std::filesystem::rename(syncDirectory, away);
    replacement.replace(syncDirectory, other);
    // Sync turned off and on: a start also clears away what cut-short downloads left.
    supervisor->pause(false);
    supervisor->start();
    settle();
    ++passes;
    ASSERT_EQ(linesWith("Full sync completed"), passes);

    // Nothing of the pass ran: the other folder and the real one are as they were, nothing was asked
    // of the server, nobody was asked about a deletion and the store holds what it held.
    EXPECT_EQ(filesBelow(syncDirectory), otherFiles);
    EXPECT_EQ(filesBelow(away), realFiles);
    EXPECT_THAT(requestLines(), testing::IsEmpty());
    EXPECT_TRUE(dialogs.opened().empty());
    EXPECT_TRUE(storeRows() == rowsBefore);
    // Paused as for a missing sync folder.
    ++pauses;
    EXPECT_EQ(linesWith("Aborting sync, could not load file listing from disk: Sync directory is not the folder that "
                        "was chosen"),
              pauses);
    EXPECT_FALSE(supervisor->isActive());
    EXPECT_FALSE(observer.isActive());

    // While the other folder stays, the looks at the path start nothing.
    for (int look = 0; look < 2; ++look) lookFindsItAway();
    EXPECT_FALSE(supervisor->isActive());
    EXPECT_EQ(linesWith("Full sync started"), passes);

    // The chosen folder is back: sync starts by itself and syncs it.
    replacement.undo(syncDirectory, other);
    std::filesystem::rename(away, syncDirectory);
    ++passes;
    lookStartsPass(passes);
    EXPECT_TRUE(supervisor->isActive());
    EXPECT_TRUE(observer.isActive());
    EXPECT_EQ(linesWith("Sync folder is back"), pauses);
    EXPECT_EQ(readFile(syncDirectory / "Album" / (std::string("new ") + replacement.name + ".wav")), "new");
    EXPECT_EQ(filesBelow(other), otherFiles);
    EXPECT_TRUE(dialogs.opened().empty());
    std::filesystem::remove_all(other);
  }
}

}  // namespace
}  // namespace tessary::test
