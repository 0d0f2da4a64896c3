// Detection end to end over a real sync folder, a real store and an in-process service.
#include "sync/detection/diff_detector.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "api/api_error.h"
#include "sync/changes/local_file_created.h"
#include "sync/changes/local_project_created.h"
#include "sync/changes/server_file_created.h"
#include "sync/changes/server_project_created.h"
#include "sync/detection/diff_detector_factory.h"
#include "sync/detection/store_load_error.h"
#include "sync/detection/sync_directory_enumeration_error.h"
#include "tests/support/scratch_file_system.h"
#include "tests/support/wait_for.h"
#include "tests/sync/detection_service_fixture.h"

namespace tessary {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

std::vector<std::string> descriptions(const std::vector<std::shared_ptr<Diff>>& diffs) {
  std::vector<std::string> texts;
  for (const auto& diff : diffs) texts.push_back(diff->logDescription());
  return texts;
}

bool requested(const devservice::DevService& service, const std::string& target) {
  for (const auto& request : service.requests()) {
    if (request.target == target) return true;
  }
  return false;
}

// The detection ended with the server's error of `status`.
void expectApiError(std::future<void>& detection, int status) {
  try {
    detection.get();
    ADD_FAILURE() << "detected";
  } catch (const Api::ApiError& error) {
    EXPECT_EQ(error.statusCode(), status);
  }
}

class DiffDetectorTest : public test::DetectionServiceFixture {};

TEST_F(DiffDetectorTest, ItemsInStepEverywhereYieldNoChange) {
  syncedFile(nullptr, "notes.txt", "n");
  const auto album = syncedProject("p1", "Album");
  syncedFile(&album, "mix/take.wav", "t");
  syncedFile(&album, "cover.png", "c");

  auto detector = makeDetector();
  detector->detect();

  EXPECT_THAT(detector->collectDiffs(), IsEmpty());
  EXPECT_EQ(detector->assetMatcher().slices().size(), 3u);
  EXPECT_EQ(detector->projectMatcher().slices().size(), 1u);
  EXPECT_EQ(hashes.filesRead(), 0u);
}

TEST_F(DiffDetectorTest, ChangesComeProjectsFirstThenFilesThenRepairsEachInTheOrderTheirItemsWereFound) {
  // Rows: an unchanged scrap, a project, a project closed on the server that still has its folder.
  syncedFile(nullptr, "kept.txt", "k");
  const auto album = syncedProject("p1", "Album");
  const auto closed = syncedProject("p3", "Closed");
  service.setClosed("p3", true);
  // A row whose file and server asset are gone.
  cd->createAsset([](store::CDAsset& row) {
    row.apiAssetId = "gone";
    row.apiFilePath = "gone.txt";
    row.systemFileId = "999999";
  });
  // A scrap on disk and on the server without a row: the file joins the server record by its path,
  // and the row is made again.
  service.seedAsset({.ownerId = "user-1", .assetId = "s1", .filepath = "rowless.txt", .content = "r"});
  diskFileAt("rowless.txt", "r");
  // New on the server: a scrap, and a project with one asset.
  service.seedAsset({.ownerId = "user-1", .assetId = "s2", .filepath = "from-server.txt", .content = "s"});
  seedServerProject("p2", "Server Project");
  seedServerAsset("p2", "x.txt", "x");
  // New on disk: a scrap, and a folder with two files.
  diskFileAt("new.txt", "n");
  diskFileAt("Local/a.txt", "a");
  diskFileAt("Local/sub/b.txt", "b");

  auto detector = makeDetector();
  detector->detect();
  const auto diffs = detector->collectDiffs();

  EXPECT_THAT(descriptions(diffs),
              ElementsAre("Deleted server project: Closed", "New server project: Server Project",
                          "New local project: Local", "New server scrap: from-server.txt", "New local file: new.txt",
                          "New server project asset: x.txt", "New local file: Local/a.txt",
                          "New local file: Local/sub/b.txt", "Extra database record",
                          "Missing database record: rowless.txt"));
  ASSERT_EQ(diffs.size(), 10u);
  // The new files of a new project take their row from that very project change.
  const auto serverProjectChange = std::dynamic_pointer_cast<ServerProjectCreated>(diffs[1]);
  const auto localProjectChange = std::dynamic_pointer_cast<LocalProjectCreated>(diffs[2]);
  ASSERT_TRUE(serverProjectChange && localProjectChange);
  EXPECT_EQ(std::dynamic_pointer_cast<ServerFileCreated>(diffs[5])->cdProjectFuture, serverProjectChange);
  EXPECT_EQ(std::dynamic_pointer_cast<LocalFileCreated>(diffs[6])->cdProjectFuture, localProjectChange);
  EXPECT_EQ(std::dynamic_pointer_cast<LocalFileCreated>(diffs[7])->cdProjectFuture, localProjectChange);
  EXPECT_EQ(std::dynamic_pointer_cast<ServerFileCreated>(diffs[3])->cdProjectFuture, nullptr);

  // Closed projects are listed but take no part: their assets are not even asked for.
  ASSERT_TRUE(detector->apiProjects());
  EXPECT_EQ(detector->apiProjects()->size(), 3u);
  EXPECT_FALSE(requested(service, "/v0.1/projects/p3/assets"));
  EXPECT_TRUE(requested(service, "/v0.1/projects/p2/assets"));
  EXPECT_EQ(detector->apiScraps()->size(), 3u);
  (void)album;
  (void)closed;
}

TEST_F(DiffDetectorTest, AClosedProjectWithoutItsFolderLeavesOnlyAnExtraRow) {
  syncedProject("p3", "Closed");
  std::filesystem::remove(syncDirectory / "Closed");
  service.setClosed("p3", true);

  auto detector = makeDetector();
  detector->detect();

  EXPECT_THAT(descriptions(detector->collectDiffs()), ElementsAre("Extra database record"));
}

TEST_F(DiffDetectorTest, WhenTheServerHoldsNothingBothListsAreEmptyNotMissing) {
  auto detector = makeDetector();
  EXPECT_FALSE(detector->serverListsAreEmpty());
  detector->detect();
  ASSERT_TRUE(detector->apiScraps() && detector->apiProjects());
  EXPECT_THAT(*detector->apiScraps(), IsEmpty());
  EXPECT_THAT(*detector->apiProjects(), IsEmpty());
  EXPECT_TRUE(detector->serverListsAreEmpty());
  detector->collectDiffs();
  detector->releaseRecords();
  EXPECT_TRUE(detector->serverListsAreEmpty());

  seedServerAsset("", "a.txt", "a");
  auto next = makeDetector();
  next->detect();
  EXPECT_FALSE(next->serverListsAreEmpty());
}

// Once the changes are collected a pass needs nothing more of detection: with its records released
// the changes have one holder left, the pass, which lets each go once it ran; the welcome window's
// question is still answered as before.
TEST_F(DiffDetectorTest, ReleasedRecordsLeaveTheChangesToThePass) {
  seedServerProject("p2", "Server Project");
  seedServerAsset("p2", "x.txt", "x");
  seedServerAsset("", "from-server.txt", "s");
  diskFileAt("new.txt", "n");

  auto detector = makeDetector();
  detector->detect();
  auto diffs = detector->collectDiffs();
  ASSERT_THAT(descriptions(diffs), ElementsAre("New server project: Server Project", "New server scrap: from-server.txt",
                                               "New local file: new.txt", "New server project asset: x.txt"));
  std::vector<std::weak_ptr<Diff>> held(diffs.begin(), diffs.end());
  diffs.clear();
  // The slices still hold every change: each is read again through its slice.
  EXPECT_TRUE(std::none_of(held.begin(), held.end(), [](const auto& diff) { return diff.expired(); }));

  detector->releaseRecords();
  EXPECT_TRUE(std::all_of(held.begin(), held.end(), [](const auto& diff) { return diff.expired(); }));
  EXPECT_THAT(detector->assetMatcher().slices(), IsEmpty());
  EXPECT_THAT(detector->projectMatcher().slices(), IsEmpty());
  EXPECT_FALSE(detector->serverListsAreEmpty());
}

TEST_F(DiffDetectorTest, AFailingProjectAssetListEndsDetectionWithItsError) {
  syncedProject("p1", "Album");
  seedServerProject("p2", "Other");
  service.answerWith({"GET", "/v0.1/projects/p2/assets"}, {.status = 500});

  auto detector = makeDetector();
  try {
    detector->detect();
    ADD_FAILURE() << "detected";
  } catch (const Api::ApiError& error) {
    EXPECT_EQ(error.errorCase(), Api::ApiError::Case::requestFailed);
    EXPECT_EQ(error.statusCode(), 500);
  }
  // The folders were never matched: detection stopped where the request failed.
  EXPECT_EQ(detector->projectMatcher().slices().size(), 2u);
  EXPECT_FALSE(detector->projectMatcher().slices()[0]->disk);
}

// The project asset lists are fetched a few at once; they are still matched, and their failures
// thrown, in the order of the project list, whichever answer comes first.
TEST_F(DiffDetectorTest, ALaterListThatFailsFirstIsThrownOnlyAfterTheEarlierListWasMatched) {
  const auto album = syncedProject("p1", "Album");
  syncedFile(&album, "a.txt", "a");
  seedServerProject("p2", "Other");
  service.answerWith({"GET", "/v0.1/projects/p2/assets"}, {.status = 500});
  const auto gate = service.holdAnswers({"GET", "/v0.1/projects/p1/assets"});

  auto detector = makeDetector();
  auto detection = std::async(std::launch::async, [&] { detector->detect(); });
  // The second list has failed while the first is still on its way.
  const bool overtaken = test::waitFor([&] { return requested(service, "/v0.1/projects/p2/assets"); });
  gate->release();
  EXPECT_TRUE(overtaken);
  expectApiError(detection, 500);
  // The first project's file met its server record before the second list's error ended detection.
  ASSERT_EQ(detector->assetMatcher().slices().size(), 1u);
  EXPECT_TRUE(detector->assetMatcher().slices()[0]->api);
  EXPECT_EQ(detector->projectMatcher().slices().size(), 2u);
}

// A list still on its way when an earlier one failed is waited for and dropped.
TEST_F(DiffDetectorTest, AListInFlightWhenAnEarlierOneFailedChangesNothing) {
  syncedProject("p1", "Album");
  const auto other = syncedProject("p2", "Other");
  syncedFile(&other, "b.txt", "b");
  service.answerWith({"GET", "/v0.1/projects/p1/assets"}, {.status = 500});
  const auto gate = service.holdAnswers({"GET", "/v0.1/projects/p2/assets"});

  auto detector = makeDetector();
  auto detection = std::async(std::launch::async, [&] { detector->detect(); });
  const bool inFlight = gate->awaitWaiting(1, test::kGenerousTimeout);
  gate->release();
  EXPECT_TRUE(inFlight);
  expectApiError(detection, 500);
  // The second project's file never met its server record, and its server project was not matched.
  ASSERT_EQ(detector->assetMatcher().slices().size(), 1u);
  EXPECT_FALSE(detector->assetMatcher().slices()[0]->api);
  ASSERT_EQ(detector->projectMatcher().slices().size(), 2u);
  EXPECT_FALSE(detector->projectMatcher().slices()[1]->api);
}

TEST_F(DiffDetectorTest, AMissingSyncFolderEndsDetectionBeforeAnythingElse) {
  std::filesystem::remove_all(syncDirectory);
  auto detector = makeDetector();
  EXPECT_THROW(detector->detect(), SyncDirectoryEnumerationError);
  EXPECT_EQ(detector->apiScraps(), std::nullopt);
  EXPECT_THAT(service.requests(), IsEmpty());
}

TEST_F(DiffDetectorTest, AStoreThatCannotBeReadEndsDetectionInsteadOfLookingEmpty) {
  syncedFile(nullptr, "notes.txt", "n");
  // A container whose folder cannot be made: every fetch on it fails.
  test::writeFile(folder.path() / "blocker", "a file where a folder should be");
  store::PersistentContainer broken(folder.path() / "blocker" / "store");
  cd = std::make_shared<store::CoreData>(broken, "user-1");

  auto detector = makeDetector();
  EXPECT_THROW(detector->detect(), StoreLoadError);
  EXPECT_THAT(service.requests(), IsEmpty());
}

// The folder is listed while the store is read; a listing that failed is what the pass reports.
TEST_F(DiffDetectorTest, AMissingSyncFolderIsReportedBeforeAStoreThatCannotBeRead) {
  std::filesystem::remove_all(syncDirectory);
  test::writeFile(folder.path() / "blocker", "a file where a folder should be");
  store::PersistentContainer broken(folder.path() / "blocker" / "store");
  cd = std::make_shared<store::CoreData>(broken, "user-1");

  auto detector = makeDetector();
  EXPECT_THROW(detector->detect(), SyncDirectoryEnumerationError);
  EXPECT_THAT(service.requests(), IsEmpty());
}

TEST_F(DiffDetectorTest, EachPassesDetectorSharesOneHashCacheSoUnchangedFilesAreReadOnce) {
  const auto album = syncedProject("p1", "Album");
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
    const auto row = syncedFile(&album, name, std::string("bytes of ") + name);
    // Without a last sync date every pass compares the bytes.
    cd->updateAsset(row, [](store::CDAsset& stored) { stored.lastSyncDate.reset(); });
  }

  DiffDetectorFactory factory(users, *api, clock, *container, changeServices());
  for (int pass = 0; pass < 3; ++pass) {
    SCOPED_TRACE(pass);
    const auto detector = factory.makeDetector(cd);
    detector->detect();
    EXPECT_THAT(detector->collectDiffs(), IsEmpty());
  }
  EXPECT_EQ(factory.hashes().filesRead(), 3u);
}

// Files whose bytes must be compared are hashed ahead on several threads; the changes, their order
// and the number of reads are those of hashing one file after another.
TEST_F(DiffDetectorTest, HashingOnSeveralThreadsGivesTheSameChangesInTheSameOrderReadingEachFileOnce) {
  const auto album = syncedProject("p1", "Album");
  const auto single = syncedProject("p2", "Single");
  std::size_t compared = 0;
  for (int index = 0; index < 60; ++index) {
    const std::string name = "file-" + std::to_string(index) + ".wav";
    const auto* project = index % 3 == 0 ? nullptr : index % 3 == 1 ? &album : &single;
    const auto row = syncedFile(project, name, "bytes of " + name);
    // Without a last sync date the bytes are compared.
    cd->updateAsset(row, [](store::CDAsset& stored) { stored.lastSyncDate.reset(); });
    ++compared;
    // Every fourth file edited since, to the same size or another.
    if (index % 4 == 0) {
      diskFileAt((project ? *project->filePath + "/" : std::string()) + name, index % 8 ? "BYTES OF " + name : "new");
    }
  }

  std::vector<std::vector<std::string>> changesByThreads;
  for (const std::size_t threads : {1u, 8u, 0u}) {
    SCOPED_TRACE(threads);
    FileHashCache ownHashes(clock);
    DiffDetector detector(cd, {users, *api, ownHashes, clock, changeServices(), threads});
    detector.detect();
    changesByThreads.push_back(descriptions(detector.collectDiffs()));
    EXPECT_EQ(ownHashes.filesRead(), compared);
  }
  ASSERT_EQ(changesByThreads[0].size(), 15u);
  EXPECT_EQ(changesByThreads[1], changesByThreads[0]);
  EXPECT_EQ(changesByThreads[2], changesByThreads[0]);
}

// What a user does to synced items, on a file system that hands a freed inode to the next new
// item at once (ext4), and the changes the user expects from it. Matching looks at file numbers
// first, so a new item must never carry the number of a deleted one.
class InodeReuseTest : public test::DetectionServiceFixture {
 public:
  // What the user sequences below use.
  using DetectionServiceFixture::diskFileAt;
  using DetectionServiceFixture::syncDirectory;
  using DetectionServiceFixture::syncedFile;
  using DetectionServiceFixture::syncedProject;

  void SetUp() override {
    std::string whyNot;
    disk = test::ScratchFileSystem::ext4(whyNot);
    if (!disk) GTEST_SKIP() << "needs a fresh ext4 file system, which reuses inodes at once: " << whyNot;
    syncDirectory = disk->path() / "Tessary";
    std::filesystem::create_directories(syncDirectory);
    users.user = std::make_shared<test::FixedUser>("user-1", syncDirectory);
  }

  std::uint64_t inode(const std::string& rootRelativePath) const {
    struct stat status {};
    EXPECT_EQ(::lstat((syncDirectory / rootRelativePath).c_str(), &status), 0) << rootRelativePath;
    return status.st_ino;
  }
  // An editor's save: the new content goes to a temporary file that then replaces the file.
  void editorSave(const std::string& name, const std::string& content) {
    test::writeFile(syncDirectory / (name + ".tmp"), content);
    std::filesystem::rename(syncDirectory / (name + ".tmp"), syncDirectory / name);
  }

 private:
  std::unique_ptr<test::ScratchFileSystem> disk;
};

struct UserSequence {
  const char* name;
  // Makes the synced items, then does what the user does; checks that an inode was reused.
  std::function<void(InodeReuseTest&)> act;
  std::vector<std::string> expectedChanges;
};

const UserSequence kUserSequences[] = {
    {"DeleteAFileThenCreateAnother",
     [](InodeReuseTest& t) {
       t.syncedFile(nullptr, "a.txt", "a");
       const auto freed = t.inode("a.txt");
       std::filesystem::remove(t.syncDirectory / "a.txt");
       test::writeFile(t.syncDirectory / "c.txt", "c");
       ASSERT_EQ(t.inode("c.txt"), freed);
     },
     // The deletion waits for the user's answer; c.txt is uploaded.
     {"Deleted local file: a.txt", "New local file: c.txt"}},
    {"DeleteAFileThenUnpackAnOlderOne",
     [](InodeReuseTest& t) {
       t.syncedFile(nullptr, "a.txt", "a");
       const auto freed = t.inode("a.txt");
       std::filesystem::remove(t.syncDirectory / "a.txt");
       // tar, unzip, cp -p: the new file keeps a modification time from before the last sync.
       t.diskFileAt("c.txt", "c");
       ASSERT_EQ(t.inode("c.txt"), freed);
     },
     {"Deleted local file: a.txt", "New local file: c.txt"}},
    {"TwoEditorSaves",
     [](InodeReuseTest& t) {
       t.syncedFile(nullptr, "a.txt", "a");
       t.syncedFile(nullptr, "b.txt", "b");
       const auto bInode = t.inode("b.txt");
       t.editorSave("b.txt", "b, edited");
       // a.txt's temporary file takes the inode b.txt gave up.
       t.editorSave("a.txt", "a, edited");
       ASSERT_EQ(t.inode("a.txt"), bInode);
     },
     {"Local file a.txt modified ", "Local file b.txt modified "}},
    {"RemoveAProjectThenMakeANewFolder",
     [](InodeReuseTest& t) {
       const auto album = t.syncedProject("p1", "Album");
       t.syncedFile(&album, "take.wav", "t");
       const auto freed = t.inode("Album");
       std::filesystem::remove_all(t.syncDirectory / "Album");
       std::filesystem::create_directory(t.syncDirectory / "Demo");
       ASSERT_EQ(t.inode("Demo"), freed);
     },
     // The project deletion asks the user; Demo becomes a new project.
     {"Deleted local project: Album", "New local project: Demo", "Deleted local file: Album/take.wav"}},
};

void PrintTo(const UserSequence& sequence, std::ostream* out) { *out << sequence.name; }

class UserSequenceTest : public InodeReuseTest, public testing::WithParamInterface<UserSequence> {};

TEST_P(UserSequenceTest, GivesTheChangesTheUserExpects) {
  GetParam().act(*this);
  if (HasFatalFailure()) return;

  auto detector = makeDetector();
  detector->detect();

  EXPECT_EQ(descriptions(detector->collectDiffs()), GetParam().expectedChanges);
}

INSTANTIATE_TEST_SUITE_P(InodeReuse, UserSequenceTest, testing::ValuesIn(kUserSequences),
                         [](const testing::TestParamInfo<UserSequence>& info) { return info.param.name; });

}  // namespace
}  // namespace tessary
