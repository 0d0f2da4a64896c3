// A store whose saves fail (a full disk, the write lock held by another connection) keeps every change
// pending and writes it later; nothing a store object holds reaches a row that is not its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>

#include <functional>
#include <memory>
#include <string>

#include "store/core_data.h"
#include "tests/store/limited_space.h"
#include "tests/store/store_fixture.h"

namespace tessary::store {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::UnorderedElementsAre;

struct StoredAsset {
  std::int64_t key;
  std::string user;
  std::string path;
  std::string status;
  friend bool operator==(const StoredAsset&, const StoredAsset&) = default;
};

void PrintTo(const StoredAsset& asset, std::ostream* out) {
  *out << asset.key << " " << asset.user << " " << asset.path << " " << asset.status;
}

// The asset rows as the file holds them, read over a connection of the test's own.
std::vector<StoredAsset> storedAssets(const std::filesystem::path& storeFile) {
  SQLite::Database database(storeFile.string());
  SQLite::Statement query(database,
                          "SELECT rowKey, apiUserId, apiFilePath, ifnull(syncStatus, '') FROM CDAsset ORDER BY rowKey");
  std::vector<StoredAsset> rows;
  while (query.executeStep()) {
    rows.push_back({query.getColumn(0).getInt64(), query.getColumn(1).getString(), query.getColumn(2).getString(),
                    query.getColumn(3).getString()});
  }
  return rows;
}

// A store on a file system that can be filled, or whose write lock a second connection can hold.
class FailingStoreTest : public test::StoreTest {
 protected:
  void SetUp() override {
    test::StoreTest::SetUp();
    startLimitedStore();
  }
  // A new store in a space of its own. Store objects over the previous one must be gone.
  void startLimitedStore() {
    limited_.reset();
    space_.reset();
    space_ = std::make_unique<test::LimitedStoreSpace>(folder_ / ("limited-" + std::to_string(++spaces_)));
    auto options = space_->options();
    // A save gives up at once when another connection holds the write lock.
    options.busyTimeout = std::chrono::milliseconds(0);
    limited_ = std::make_unique<PersistentContainer>(space_->folder(), options);
    ASSERT_TRUE(limited_->isLoaded());
    capture_.log().clear();
  }
  void TearDown() override {
    locker_.reset();
    limited_.reset();
    space_.reset();
    test::StoreTest::TearDown();
  }

  std::unique_ptr<CoreData> limitedStoreFor(const std::string& userId) {
    return std::make_unique<CoreData>(*limited_, userId);
  }
  std::vector<StoredAsset> stored() { return storedAssets(limited_->storeFile()); }

  void holdWriteLock() {
    locker_ = std::make_unique<SQLite::Database>(limited_->storeFile().string(), SQLite::OPEN_READWRITE);
    locker_->exec("BEGIN IMMEDIATE");
  }
  void dropWriteLock() { locker_.reset(); }

  std::vector<std::string> messages() {
    std::vector<std::string> result;
    for (const auto& line : coreDataLines()) result.push_back(line.substr(0, line.find(':')));
    return result;
  }

  std::unique_ptr<test::LimitedStoreSpace> space_;
  std::unique_ptr<PersistentContainer> limited_;
  std::unique_ptr<SQLite::Database> locker_;
  int spaces_ = 0;
};

// Big enough that the write must grow the files on a full disk.
const std::string kLargeTags(512 * 1024, 't');

TEST_F(FailingStoreTest, ASaveThatFailsKeepsItsChangesPendingUntilTheNextSaveWritesThem) {
  struct Case {
    const char* title;
    std::function<void()> fail;
    std::function<void()> recover;
  };
  const Case cases[] = {
      {"a full disk", [this] { space_->exhaust(); }, [this] { space_->release(); }},
      {"the write lock held by another connection", [this] { holdWriteLock(); },
       [this] { dropWriteLock(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    startLimitedStore();
    auto alice = limitedStoreFor("alice");
    const auto kept = alice->createAsset([](CDAsset& row) { row.apiFilePath = "kept.txt"; });
    const auto doomed = alice->createAsset([](CDAsset& row) { row.apiFilePath = "doomed.txt"; });
    const auto before = stored();
    capture_.log().clear();

    c.fail();
    const auto created = alice->createAsset([](CDAsset& row) {
      row.apiFilePath = "new.txt";
      row.apiTags = kLargeTags;
    });
    EXPECT_TRUE(created.managedObjectId.isTemporary());
    const auto updated = alice->updateAsset(kept, [](CDAsset& row) { row.syncStatus = "Synced"; });
    EXPECT_EQ(updated.syncStatus, "Synced");
    alice->deleteRecord(doomed);
    EXPECT_EQ(stored(), before) << "nothing reached the file";
    EXPECT_THAT(messages(), ElementsAre("[!] Unable to save context", "[!] Unable to save context",
                                        "[!] Unable to save context"));

    c.recover();
    // Another user's row written meanwhile takes the next key; the pending row never shares it.
    auto bob = limitedStoreFor("bob");
    const auto bobs = bob->createAsset([](CDAsset& row) { row.apiFilePath = "bob.txt"; });
    ASSERT_FALSE(bobs.managedObjectId.isTemporary());

    // The next change of the same store object writes everything still pending.
    const auto renamed = alice->updateAsset(created, [](CDAsset& row) { row.syncStatus = "Uploading"; });
    EXPECT_FALSE(renamed.managedObjectId.isTemporary());
    EXPECT_NE(renamed.managedObjectId, bobs.managedObjectId);
    EXPECT_THAT(stored(), ElementsAre(StoredAsset{kept.managedObjectId.rowId, "alice", "kept.txt", "Synced"},
                                      StoredAsset{bobs.managedObjectId.rowId, "bob", "bob.txt", ""},
                                      StoredAsset{renamed.managedObjectId.rowId, "alice", "new.txt", "Uploading"}));
    // The snapshot taken while the row was pending still reaches it.
    alice->updateAsset(created, [](CDAsset& row) { row.syncStatus = "Synced"; });
    EXPECT_EQ(stored().back().status, "Synced");
  }
}

TEST_F(FailingStoreTest, PendingChangesAreWrittenAtReleaseOrLoggedWhenThatFailsToo) {
  holdWriteLock();
  {
    auto alice = limitedStoreFor("alice");
    alice->createAsset([](CDAsset& row) { row.apiFilePath = "lost.txt"; });
    capture_.log().clear();
  }
  EXPECT_THAT(messages(), ElementsAre("[!!] Unable to save context during deinit"));
  dropWriteLock();
  EXPECT_THAT(stored(), IsEmpty());

  {
    auto alice = limitedStoreFor("alice");
    holdWriteLock();
    alice->createAsset([](CDAsset& row) { row.apiFilePath = "late.txt"; });
    dropWriteLock();
    EXPECT_THAT(stored(), IsEmpty());
  }
  ASSERT_EQ(stored().size(), 1u);
  EXPECT_EQ(stored()[0].path, "late.txt");
}

TEST_F(FailingStoreTest, PendingRowsCountInNameSearchesAndDeletionsOfTheSameObject) {
  auto alice = limitedStoreFor("alice");
  const auto saved = alice->createAsset([](CDAsset& row) {
    row.apiFilePath = "Photo.jpg";
    row.apiProjectId = "p1";
  });
  const auto project = alice->createProject([](CDProject& row) {
    row.apiProjectId = "p1";
    row.filePath = "One";
  });
  holdWriteLock();
  alice->createAsset([](CDAsset& row) {
    row.apiFilePath = "Photo copy.jpg";
    row.apiProjectId = "p1";
  });
  alice->updateAsset(saved, [](CDAsset& row) { row.apiFilePath = "Renamed.jpg"; });
  EXPECT_EQ(alice->availableAssetName("Photo.jpg", "p1", std::nullopt), "Photo.jpg") << "the old name is free";
  EXPECT_EQ(alice->availableAssetName("Photo copy.jpg", "p1", std::nullopt), "Photo copy 2.jpg");
  EXPECT_EQ(alice->availableAssetName("Renamed.jpg", "p1", std::nullopt), "Renamed copy.jpg");

  // Deleting the project takes its pending rows too.
  alice->deleteRecord(project);
  dropWriteLock();
  alice->save();
  EXPECT_THAT(stored(), IsEmpty());
  EXPECT_THAT(alice->loadProjects(), IsEmpty());
}

TEST_F(FailingStoreTest, NoSnapshotReachesARowThatIsNotItsStoreObjects) {
  auto alice = limitedStoreFor("alice");
  auto bob = limitedStoreFor("bob");
  const auto alices = alice->createAsset([](CDAsset& row) { row.apiFilePath = "alice.txt"; });
  const auto alicesProject = alice->createProject([](CDProject& row) {
    row.apiProjectId = "p1";
    row.filePath = "One";
  });
  holdWriteLock();
  const auto pendingOfAlice = alice->createAsset([](CDAsset& row) { row.apiFilePath = "pending.txt"; });
  dropWriteLock();
  capture_.log().clear();

  // Another user's store object, given alice's snapshots, finds nothing.
  EXPECT_EQ(bob->updateAsset(alices, [](CDAsset& row) { row.apiFilePath = "taken.txt"; }), alices);
  bob->deleteRecord(alices);
  bob->deleteRecord(alicesProject);
  // A temporary id is valid only in the store object that made it.
  EXPECT_EQ(bob->updateAsset(pendingOfAlice, [](CDAsset& row) { row.apiFilePath = "x.txt"; }), pendingOfAlice);
  EXPECT_THAT(messages(), ElementsAre("[!!] Database row to update is missing from data context",
                                      "[!!] Item to delete is missing from data context",
                                      "[!!] Item to delete is missing from data context",
                                      "[!!] Database row to update is missing from data context"));
  alice->save();
  EXPECT_THAT(stored(), ElementsAre(StoredAsset{alices.managedObjectId.rowId, "alice", "alice.txt", ""},
                                    testing::Field(&StoredAsset::path, "pending.txt")));
  EXPECT_EQ(alice->loadProjects().size(), 1u);
}

}  // namespace
}  // namespace tessary::store
