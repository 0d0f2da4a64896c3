// The table of local files' content hashes in the store file: what a start loads is what earlier
// starts wrote, and a write replaces, adds and removes records all at once.
#include "store/file_hash_table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>

#include <string>

#include "store/store_schema.h"
#include "tests/store/store_fixture.h"

namespace tessary::store {
namespace {

using testing::IsEmpty;
using testing::UnorderedElementsAre;

FileHashRecord record(std::int64_t device, std::string fileNumber, char digit) {
  return {{device, std::move(fileNumber)},
          1234,
          1'700'000'000'123'456'789,
          1'700'000'100'987'654'321,
          std::string(64, digit)};
}

class FileHashTableTest : public test::StoreTest {
 protected:
  std::filesystem::path storeFile() const { return folder_ / kStoreFileName; }
};

TEST_F(FileHashTableTest, AWriteReplacesAddsAndRemovesRecordsByDeviceAndFileNumber) {
  FileHashTable(*container_).write({record(1, "10", 'a'), record(1, "11", 'b'), record(2, "10", 'c')}, {});

  // A new process's table over the same file.
  container_ = std::make_unique<PersistentContainer>(folder_);
  FileHashTable table(*container_);
  EXPECT_THAT(table.loadAll(), UnorderedElementsAre(record(1, "10", 'a'), record(1, "11", 'b'), record(2, "10", 'c')));

  table.write({record(1, "10", 'd'), record(3, "12", 'e')}, {{1, "11"}, {9, "99"}});
  EXPECT_THAT(table.loadAll(), UnorderedElementsAre(record(1, "10", 'd'), record(2, "10", 'c'), record(3, "12", 'e')));
}

TEST_F(FileHashTableTest, AWriteThatCannotTakeTheWriteLockChangesNothing) {
  FileHashTable(*container_).write({record(1, "10", 'a')}, {});
  PersistentContainer::Options impatient;
  impatient.busyTimeout = std::chrono::milliseconds(0);
  PersistentContainer other(folder_, impatient);
  SQLite::Database holder(storeFile().string(), SQLite::OPEN_READWRITE);
  holder.exec("BEGIN IMMEDIATE");

  FileHashTable table(other);
  EXPECT_ANY_THROW(table.write({record(1, "11", 'b')}, {{1, "10"}}));
  holder.exec("ROLLBACK");
  EXPECT_THAT(table.loadAll(), UnorderedElementsAre(record(1, "10", 'a')));
}

// A file of the first numbered layout, as that version left it, gets the table and keeps its rows.
TEST_F(FileHashTableTest, AStoreOfTheFirstLayoutGetsTheTable) {
  container_.reset();
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(storeFile().string() + suffix);
  {
    SQLite::Database database(storeFile().string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    database.exec(R"sql(
      PRAGMA journal_mode = WAL;
      CREATE TABLE CDAsset (rowKey INTEGER PRIMARY KEY AUTOINCREMENT, apiAssetId TEXT,
        apiCurrentVersion INTEGER NOT NULL DEFAULT 0, apiFilePath TEXT, apiOriginalFileURL TEXT,
        apiOriginalHash TEXT, apiProjectId TEXT, apiTags TEXT, apiUploadDate TEXT, apiUserId TEXT,
        lastSyncDate TEXT, syncStatus TEXT, systemFileId TEXT, apiFilePathFolded TEXT);
      CREATE TABLE CDProject (rowKey INTEGER PRIMARY KEY AUTOINCREMENT, apiCreationDate TEXT, apiGenres TEXT,
        apiLastUpdateDate TEXT, apiName TEXT, apiProjectId TEXT, apiTags TEXT, apiUserId TEXT,
        apiUserPermissions TEXT, filePath TEXT, lastSyncDate TEXT, syncStatus TEXT, systemFileId TEXT,
        filePathFolded TEXT);
      CREATE TABLE CDUserInfo (rowKey INTEGER PRIMARY KEY AUTOINCREMENT, displayName TEXT, email TEXT, id TEXT,
        lastKnownSyncPath TEXT, lastLogin INTEGER, syncBookmark BLOB);
      CREATE INDEX CDAsset_byFoldedName ON CDAsset (apiUserId, apiProjectId, apiFilePathFolded);
      CREATE INDEX CDProject_byFoldedName ON CDProject (apiUserId, filePathFolded);
      CREATE INDEX CDUserInfo_byId ON CDUserInfo (id);
      INSERT INTO CDAsset (apiFilePath, apiFilePathFolded, apiUserId, apiAssetId) VALUES ('a.txt', 'a.txt', 'u', 'a1');
      PRAGMA user_version = 1;
    )sql");
  }

  container_ = std::make_unique<PersistentContainer>(folder_);
  ASSERT_TRUE(container_->isLoaded());
  FileHashTable table(*container_);
  EXPECT_THAT(table.loadAll(), IsEmpty());
  table.write({record(1, "10", 'a')}, {});
  EXPECT_THAT(table.loadAll(), UnorderedElementsAre(record(1, "10", 'a')));
  EXPECT_EQ(storeFor("u")->loadScraps().size(), 1u);
  SQLite::Database database(storeFile().string());
  EXPECT_EQ(database.execAndGet("PRAGMA user_version").getInt(), kStoreSchemaVersion);
}

}  // namespace
}  // namespace tessary::store
