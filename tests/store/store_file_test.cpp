// The store file knows its layout: a new file records it, an older one is brought up to date, a
// newer one is left alone, and a damaged one is set aside so the client starts afresh.
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "store/core_data.h"
#include "store/store_schema.h"
#include "tests/store/store_fixture.h"
#include "tests/support/temporary_folder.h"

namespace tessary::store {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::StartsWith;

class StoreFileTest : public test::StoreTest {
 protected:
  std::filesystem::path storeFile() const { return folder_ / "Tessary.sqlite"; }

  // A store file written by the test itself, with no container open on it.
  void replaceStoreFile(const std::function<void(SQLite::Database&)>& write) {
    container_.reset();
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(storeFile().string() + suffix);
    SQLite::Database database(storeFile().string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    write(database);
  }

  // Rows enough to fill several pages; returns the first row's snapshot.
  CDAssetReadOnly fillStore() {
    auto store = storeFor("u");
    const auto first = store->createAsset([](CDAsset& row) { row.apiFilePath = "first.txt"; });
    for (int i = 0; i < 300; ++i) {
      store->createAsset([&](CDAsset& row) { row.apiFilePath = "file " + std::to_string(i) + ".txt"; });
    }
    return first;
  }

  // Overwrites every page but the first (the file header and the table list). No connection may be
  // open, so the write-ahead log is folded into the file: the container (which keeps the connections
  // of ended store objects) is made anew first.
  void damagePagesAfterTheFirst() {
    container_.reset();
    container_ = std::make_unique<PersistentContainer>(folder_);
    const auto size = std::filesystem::file_size(storeFile());
    ASSERT_GT(size, 4 * 4096u);
    std::fstream file(storeFile(), std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(4096);
    file << std::string(size - 4096, '\x5a');
  }

  std::vector<std::filesystem::path> setAsideFiles() const {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
      if (entry.path().filename().string().starts_with("Tessary.sqlite.damaged-")) found.push_back(entry.path());
    }
    return found;
  }
};

TEST_F(StoreFileTest, ANewStoreRecordsItsLayout) {
  SQLite::Database database(storeFile().string());
  EXPECT_EQ(database.execAndGet("PRAGMA user_version").getInt(), kStoreSchemaVersion);
}

TEST_F(StoreFileTest, AStoreFromBeforeLayoutsWereNumberedKeepsItsRowsAndGetsFoldedNames) {
  replaceStoreFile([](SQLite::Database& database) {
    database.exec(R"sql(
      CREATE TABLE CDAsset (rowKey INTEGER PRIMARY KEY AUTOINCREMENT, apiAssetId TEXT,
        apiCurrentVersion INTEGER NOT NULL DEFAULT 0, apiFilePath TEXT, apiOriginalFileURL TEXT,
        apiOriginalHash TEXT, apiProjectId TEXT, apiTags TEXT, apiUploadDate TEXT, apiUserId TEXT,
        lastSyncDate TEXT, syncStatus TEXT, systemFileId TEXT);
      CREATE INDEX CDAsset_byUserAndProject ON CDAsset (apiUserId, apiProjectId);
      CREATE TABLE CDProject (rowKey INTEGER PRIMARY KEY AUTOINCREMENT, apiCreationDate TEXT, apiGenres TEXT,
        apiLastUpdateDate TEXT, apiName TEXT, apiProjectId TEXT, apiTags TEXT, apiUserId TEXT,
        apiUserPermissions TEXT, filePath TEXT, lastSyncDate TEXT, syncStatus TEXT, systemFileId TEXT);
      CREATE INDEX CDProject_byUser ON CDProject (apiUserId);
      CREATE TABLE CDUserInfo (rowKey INTEGER PRIMARY KEY AUTOINCREMENT, displayName TEXT, email TEXT, id TEXT,
        lastKnownSyncPath TEXT, lastLogin INTEGER, syncBookmark BLOB);
      INSERT INTO CDAsset (apiFilePath, apiProjectId, apiUserId, apiAssetId) VALUES ('Photo.jpg', 'p1', 'u', 'a1');
      INSERT INTO CDProject (filePath, apiProjectId, apiUserId) VALUES ('Demo', 'p1', 'u');
    )sql");
  });
  container_ = std::make_unique<PersistentContainer>(folder_);
  ASSERT_TRUE(container_->isLoaded());

  auto store = storeFor("u");
  ASSERT_EQ(store->loadProjectAssets("p1").size(), 1u);
  EXPECT_EQ(store->availableAssetName("Photo.jpg", "p1", std::nullopt), "Photo copy.jpg");
  EXPECT_EQ(store->availableProjectName("Demo"), "Demo copy");
  SQLite::Database database(storeFile().string());
  EXPECT_EQ(database.execAndGet("PRAGMA user_version").getInt(), kStoreSchemaVersion);
}

TEST_F(StoreFileTest, AStoreFromANewerVersionIsNeitherReadNorWritten) {
  storeFor("u")->createAsset([](CDAsset& row) { row.apiFilePath = "a.txt"; });
  replaceStoreFile([](SQLite::Database& database) {
    database.exec("CREATE TABLE CDAsset (rowKey INTEGER PRIMARY KEY, somethingNew TEXT)");
    database.exec("INSERT INTO CDAsset (somethingNew) VALUES ('keep me')");
    database.exec("PRAGMA user_version = " + std::to_string(kStoreSchemaVersion + 1));
  });
  const auto before = tessary::test::readFile(storeFile());
  capture_.log().clear();

  PersistentContainer newer(folder_);
  EXPECT_FALSE(newer.isLoaded());
  ASSERT_EQ(coreDataLines().size(), 1u);
  EXPECT_THAT(coreDataLines()[0], StartsWith("[!!!] Could not load persistent store: "));
  EXPECT_THAT(coreDataLines()[0], HasSubstr("newer version"));
  {
    CoreData store(newer, "u");
    EXPECT_EQ(store.loadScrapsIfReadable(), std::nullopt) << "detection fails instead of reading no rows";
    store.createAsset([](CDAsset& row) { row.apiFilePath = "b.txt"; });
  }
  EXPECT_TRUE(tessary::test::readFile(storeFile()) == before) << "the file changed";
  EXPECT_TRUE(setAsideFiles().empty());
}

TEST_F(StoreFileTest, ADamagedStoreIsSetAsideAndANewOneMade) {
  struct Case {
    const char* title;
    std::function<void()> damage;
  };
  const Case cases[] = {
      {"bytes that are no database",
       [this] {
         container_.reset();
         std::ofstream(storeFile(), std::ios::binary | std::ios::trunc) << std::string(8192, 'x');
       }},
      {"pages overwritten after the first",
       [this] {
         fillStore();
         container_.reset();
         damagePagesAfterTheFirst();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    for (const auto& old : setAsideFiles()) std::filesystem::remove(old);
    container_ = std::make_unique<PersistentContainer>(folder_);
    c.damage();
    const auto damaged = tessary::test::readFile(storeFile());
    capture_.log().clear();

    container_ = std::make_unique<PersistentContainer>(folder_);
    ASSERT_TRUE(container_->isLoaded());
    ASSERT_EQ(coreDataLines().size(), 1u);
    EXPECT_THAT(coreDataLines()[0], StartsWith("[!!] Store file is damaged; it was set aside and a new store was made: "));
    const auto aside = setAsideFiles();
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_TRUE(tessary::test::readFile(aside[0]) == damaged) << "the damaged file is not kept as it was";

    // The new store starts empty and works.
    auto store = storeFor("u");
    EXPECT_EQ(store->loadScrapsIfReadable(), std::vector<CDAssetReadOnly>{});
    store->createAsset([](CDAsset& row) { row.apiFilePath = "new.txt"; });
    ASSERT_EQ(store->loadScraps().size(), 1u);
  }
}

TEST_F(StoreFileTest, AStoreFoundDamagedInUseIsSetAsideOnceNoStoreObjectHasItOpen) {
  const auto old = fillStore();
  damagePagesAfterTheFirst();
  capture_.log().clear();

  auto finder = storeFor("u");
  EXPECT_EQ(finder->loadScrapsIfReadable(), std::nullopt);
  auto stillOpen = storeFor("u");
  finder.reset();
  EXPECT_EQ(stillOpen->loadScrapsIfReadable(), std::nullopt) << "no file is set aside under an open store object";
  EXPECT_TRUE(setAsideFiles().empty());
  stillOpen.reset();

  auto afresh = storeFor("u");
  EXPECT_EQ(setAsideFiles().size(), 1u);
  EXPECT_EQ(afresh->loadScrapsIfReadable(), std::vector<CDAssetReadOnly>{});
  const auto created = afresh->createAsset([](CDAsset& row) { row.apiFilePath = "new.txt"; });
  EXPECT_GT(created.managedObjectId.rowId, old.managedObjectId.rowId) << "a key of the old file is never given again";
  // A snapshot from the old file reaches nothing in the new one.
  afresh->updateAsset(old, [](CDAsset& row) { row.apiFilePath = "overwritten.txt"; });
  ASSERT_EQ(afresh->loadScraps().size(), 1u);
  EXPECT_EQ(afresh->loadScraps()[0].apiFilePath, "new.txt");
  EXPECT_THAT(coreDataLines(), testing::Contains(StartsWith("[!!] Store file is damaged; it was set aside")));
}

// The store holds the user's e-mail, name, sync folder and every file name: its folder and its
// files are for the user alone, whatever the umask, also when an earlier version made them readable
// by everybody.
class StoreFileModesTest : public testing::Test {
 protected:
  void SetUp() override { previousUmask_ = ::umask(022); }
  void TearDown() override { ::umask(previousUmask_); }

  // In octal, as ls and chmod show it.
  static std::string modeOf(const std::filesystem::path& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    char mode[8];
    std::snprintf(mode, sizeof mode, "%o", static_cast<unsigned>(status.st_mode & 07777));
    return mode;
  }

  std::filesystem::path storeFile(const char* suffix = "") const {
    return folder_.string() + "/Tessary.sqlite" + suffix;
  }

  // Checked while the container has a connection open, so that the log and its index are there.
  void expectPrivate(PersistentContainer& container) {
    ASSERT_TRUE(container.isLoaded());
    CoreData(container, "u").createAsset([](CDAsset& row) { row.apiFilePath = "Take 1.wav"; });
    EXPECT_EQ(modeOf(folder_), "700");
    for (const char* suffix : {"", "-wal", "-shm"}) {
      SCOPED_TRACE(suffix);
      EXPECT_EQ(modeOf(storeFile(suffix)), "600");
    }
  }

  mode_t previousUmask_ = 0;
  tessary::test::TemporaryFolder temporary_;
  const std::filesystem::path folder_ = temporary_.path() / "app group";
};

TEST_F(StoreFileModesTest, ANewStoreIsForTheUserAlone) {
  PersistentContainer container(folder_);
  expectPrivate(container);
}

TEST_F(StoreFileModesTest, AnEarlierStoreReadableByEverybodyIsMadePrivateAtStart) {
  {
    PersistentContainer earlier(folder_);
    CoreData(earlier, "u").createAsset([](CDAsset& row) { row.apiFilePath = "earlier.wav"; });
  }
  // As an earlier version left them, and with another connection open so that the log and its
  // index are there as well (as after a kill).
  SQLite::Database other(storeFile().string(), SQLite::OPEN_READWRITE);
  other.execAndGet("SELECT count(*) FROM CDAsset");
  for (const char* suffix : {"", "-wal", "-shm"}) {
    ASSERT_TRUE(std::filesystem::exists(storeFile(suffix))) << suffix;
    std::filesystem::permissions(storeFile(suffix), std::filesystem::perms(0644));
  }
  std::filesystem::permissions(folder_, std::filesystem::perms(0755));

  PersistentContainer container(folder_);
  expectPrivate(container);
  EXPECT_THAT(CoreData(container, "u").loadScraps(), testing::SizeIs(2));
}

}  // namespace
}  // namespace tessary::store
