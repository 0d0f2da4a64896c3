// The content hashes outlive the process: a start over the same store file and sync folder reads
// only the files that changed since they were last hashed.
#include <fcntl.h>
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "store/file_hash_table.h"
#include "sync/detection/diff_detector_factory.h"
#include "sync/sync_date.h"
#include "tests/support/wait_for.h"
#include "tests/sync/detection_service_fixture.h"

namespace tessary {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::StartsWith;

class HashCacheRestartTest : public test::DetectionServiceFixture {
 protected:
  // What one start of the app makes over the store file: its container, a store object, and the
  // detector factory with the process's hash cache.
  struct Start {
    explicit Start(HashCacheRestartTest& test, store::PersistentContainer::Options options = {})
        : container(test.folder.path() / "store", std::move(options)),
          cd(std::make_shared<store::CoreData>(container, "user-1")),
          detectors(test.users, *test.api, test.clock, container, test.changeServices()) {}

    // One complete detection, as a pass runs it; the changes it found.
    std::vector<std::string> detect() {
      const auto detector = detectors.makeDetector(cd);
      detector->detect();
      std::vector<std::string> changes;
      for (const auto& diff : detector->collectDiffs()) changes.push_back(diff->logDescription());
      return changes;
    }
    std::uint64_t filesRead() const { return detectors.hashes().filesRead(); }

    store::PersistentContainer container;
    std::shared_ptr<store::CoreData> cd;
    DiffDetectorFactory detectors;
  };

  // A scrap as an upload from this machine leaves it: the row's last sync is the file's
  // modification time cut to the millisecond, never later, so every detection compares the bytes.
  std::filesystem::path uploadedFile(const std::string& name, const std::string& content,
                                     std::chrono::nanoseconds age = kFileAge) {
    const auto row = syncedFile(nullptr, name, content);
    const auto path = syncDirectory / name;
    test::setModificationTime(path, clock.now() - age);
    cd->updateAsset(row, [&](store::CDAsset& stored) { stored.lastSyncDate = formatSyncDate(clock.now() - age); });
    return path;
  }

  std::size_t savedHashes() { return store::FileHashTable(*container).loadAll().size(); }
};

// Other bytes of the same length, with the modification time put back: only the status-change time
// tells. The file system stamps it from its own clock, so the edit is repeated until that clock has
// moved on from the file's last change.
void editKeepingSizeAndModificationTime(const std::filesystem::path& path, const std::string& content) {
  struct stat before {};
  ASSERT_EQ(::lstat(path.c_str(), &before), 0);
  ASSERT_TRUE(test::waitFor([&] {
    test::writeFile(path, content);
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    struct stat after {};
    return ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0 &&
           ::lstat(path.c_str(), &after) == 0 &&
           (after.st_ctim.tv_sec != before.st_ctim.tv_sec || after.st_ctim.tv_nsec != before.st_ctim.tv_nsec);
  }));
  struct stat after {};
  ASSERT_EQ(::lstat(path.c_str(), &after), 0);
  ASSERT_EQ(after.st_size, before.st_size);
  ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

TEST_F(HashCacheRestartTest, AStartReadsOnlyTheFilesChangedSinceTheyWereLastHashed) {
  uploadedFile("a.txt", "bytes of a");
  const auto b = uploadedFile("b.txt", "bytes of b");
  uploadedFile("c.txt", "bytes of c");

  {
    Start first(*this);
    EXPECT_THAT(first.detect(), IsEmpty());
    EXPECT_EQ(first.filesRead(), 3u);
  }
  {
    Start idle(*this);
    EXPECT_THAT(idle.detect(), IsEmpty());
    EXPECT_EQ(idle.filesRead(), 0u);
  }

  editKeepingSizeAndModificationTime(b, "BYTES OF B");
  {
    Start afterEdit(*this);
    EXPECT_THAT(afterEdit.detect(), ElementsAre(StartsWith("Local file b.txt modified")));
    EXPECT_EQ(afterEdit.filesRead(), 1u);
  }
}

TEST_F(HashCacheRestartTest, AHashTakenWithinTwoSecondsOfTheFilesModificationIsNotKept) {
  uploadedFile("old.txt", "settled long ago");
  uploadedFile("fresh.txt", "written a second ago", 1s);

  {
    Start first(*this);
    EXPECT_THAT(first.detect(), IsEmpty());
    EXPECT_EQ(first.filesRead(), 2u);
    // Not in memory either: the next pass of the same start reads it again.
    EXPECT_THAT(first.detect(), IsEmpty());
    EXPECT_EQ(first.filesRead(), 3u);
  }
  {
    Start second(*this);
    EXPECT_THAT(second.detect(), IsEmpty());
    EXPECT_EQ(second.filesRead(), 1u) << "only the fresh file";
  }

  clock.advance(1s);  // now two seconds after the fresh file's modification
  {
    Start third(*this);
    EXPECT_THAT(third.detect(), IsEmpty());
    EXPECT_EQ(third.filesRead(), 1u);
  }
  {
    Start fourth(*this);
    EXPECT_THAT(fourth.detect(), IsEmpty());
    EXPECT_EQ(fourth.filesRead(), 0u);
  }
}

TEST_F(HashCacheRestartTest, ACompleteDetectionDropsTheHashesItNoLongerAskedFor) {
  uploadedFile("kept.txt", "k");
  const auto deleted = uploadedFile("deleted.txt", "d");
  const auto synced = uploadedFile("synced.txt", "s");
  Start start(*this);
  start.detect();
  EXPECT_EQ(savedHashes(), 3u);

  // A detection that stops early asks for no hash and drops none.
  service.answerWith({"GET", "/v0.1/assets"}, {.status = 500});
  EXPECT_ANY_THROW(start.detectors.makeDetector(start.cd)->detect());
  EXPECT_EQ(savedHashes(), 3u);
  service.clearFaults();

  // One file is gone; another's row was synced after its last change, so it is no longer hashed.
  std::filesystem::remove(deleted);
  const auto rows = cd->loadScraps();
  for (const auto& row : rows) {
    if (row.apiFilePath != "synced.txt") continue;
    cd->updateAsset(row, [&](store::CDAsset& stored) { stored.lastSyncDate = formatSyncDate(clock.now()); });
  }
  EXPECT_THAT(start.detect(), ElementsAre("Deleted local file: deleted.txt"));
  EXPECT_EQ(savedHashes(), 1u);
  EXPECT_TRUE(std::filesystem::exists(synced));
}

// The cache keeps each hash as the digest's bytes and its file number as a number; a saved text that
// is no digest or no file number the listing writes (a damaged row) stands for no content at all: the file is read again and its row replaced, and such a row of a file
// that is gone leaves the store file with the next complete detection.
TEST_F(HashCacheRestartTest, ASavedRowThatHoldsNoDigestIsReadAgainAndReplaced) {
  uploadedFile("a.txt", "bytes of a");
  {
    Start first(*this);
    EXPECT_THAT(first.detect(), IsEmpty());
  }
  const auto saved = store::FileHashTable(*container).loadAll();
  ASSERT_EQ(saved.size(), 1u);
  const std::string rightHash = saved.front().sha256Hex;
  {
    SQLite::Database database((folder.path() / "store" / store::kStoreFileName).string(), SQLite::OPEN_READWRITE);
    database.exec("UPDATE FileHash SET sha256Hex = 'damaged'");
    database.exec("INSERT INTO FileHash (device, fileNumber, size, modificationTimeNs, statusChangeTimeNs, sha256Hex) "
                  "VALUES (1, 'gone', 1, 1, 1, 'damaged too')");
    database.exec("INSERT INTO FileHash (device, fileNumber, size, modificationTimeNs, statusChangeTimeNs, sha256Hex) "
                  "VALUES (1, '007', 1, 1, 1, '" + rightHash + "')");
  }

  Start next(*this);
  EXPECT_THAT(next.detect(), IsEmpty());
  EXPECT_EQ(next.filesRead(), 1u);
  const auto after = store::FileHashTable(*container).loadAll();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after.front().key, saved.front().key);
  EXPECT_EQ(after.front().sha256Hex, rightHash);
}

// Detection loads the saved hashes on a thread of its own; a table that cannot be read costs only
// the reads of the files, and is logged once.
TEST_F(HashCacheRestartTest, SavedHashesThatCannotBeReadOnlyCostReadsAndAreLoggedOnce) {
  uploadedFile("a.txt", "bytes of a");
  uploadedFile("b.txt", "bytes of b");
  {
    SQLite::Database database((folder.path() / "store" / store::kStoreFileName).string(), SQLite::OPEN_READWRITE);
    database.exec("ALTER TABLE FileHash RENAME TO FileHashGone");
  }
  Start start(*this);
  capture.log().clear();

  EXPECT_THAT(start.detect(), IsEmpty());
  EXPECT_EQ(start.filesRead(), 2u);
  EXPECT_THAT(start.detect(), IsEmpty());
  EXPECT_EQ(start.filesRead(), 2u) << "known in memory since";
  EXPECT_THAT(capture.log().texts("sync"),
              ElementsAre(StartsWith("[!!] Could not read the saved file hashes; files are read again: ")));
}

TEST_F(HashCacheRestartTest, AFailedWriteIsLoggedOnceAndOnlyCostsReadsAfterTheNextStart) {
  uploadedFile("a.txt", "a");
  uploadedFile("b.txt", "b");
  const auto gone = uploadedFile("gone.txt", "g");
  {
    store::PersistentContainer::Options impatient;
    impatient.busyTimeout = 0ms;
    Start blocked(*this, impatient);
    // Another connection holds the store's write lock; reads still go through.
    SQLite::Database holder((folder.path() / "store" / store::kStoreFileName).string(), SQLite::OPEN_READWRITE);
    holder.exec("BEGIN IMMEDIATE");
    capture.log().clear();

    EXPECT_THAT(blocked.detect(), IsEmpty());
    // The second detection has a hash to drop, so it writes (and fails) again.
    std::filesystem::remove(gone);
    EXPECT_THAT(blocked.detect(), ElementsAre("Deleted local file: gone.txt"));
    EXPECT_EQ(blocked.filesRead(), 3u) << "the hashes are still known in memory";
    EXPECT_THAT(capture.log().texts("sync"),
                ElementsAre(StartsWith("[!!] Could not save the file hashes; they are read again after a restart: ")));
    holder.exec("ROLLBACK");
  }
  Start next(*this);
  EXPECT_THAT(next.detect(), ElementsAre("Deleted local file: gone.txt"));
  EXPECT_EQ(next.filesRead(), 2u);
}

}  // namespace
}  // namespace tessary
