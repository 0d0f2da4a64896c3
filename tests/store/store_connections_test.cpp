// The connections a container keeps open for later store objects, and the snapshots read straight
// from the rows: store objects behave as they did with a connection of their own each.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "store/entity_table.h"
#include "tests/store/store_fixture.h"

namespace tessary::store {
namespace {

using testing::ElementsAre;
using testing::UnorderedElementsAre;

class StoreConnectionsTest : public test::StoreTest {
 protected:
  std::filesystem::path storeFile() const { return folder_ / "Tessary.sqlite"; }

  std::vector<std::string> scrapPaths(CoreData& store) {
    std::vector<std::string> paths;
    for (const auto& row : store.loadScraps()) paths.push_back(row.apiFilePath.value_or("<none>"));
    return paths;
  }
};

// Rows of every odd shape, written around the store objects: each snapshot read straight from the
// row equals the one read through the row's dictionary.
TEST_F(StoreConnectionsTest, SnapshotsReadStraightFromTheRowsEqualThoseReadThroughDictionaries) {
  storeFor("u")->createAsset([](CDAsset& row) { row.apiFilePath = "made by a store object.txt"; });
  {
    SQLite::Database database(storeFile().string(), SQLite::OPEN_READWRITE);
    database.exec(R"sql(
      INSERT INTO CDAsset (apiUserId, apiCurrentVersion, apiAssetId, apiFilePath, apiTags, syncStatus)
        VALUES ('u', 7, x'00ff', 'bytes as id.txt', x'', 1.5),
               ('u', 'three', 'a', 'version as text.txt', NULL, NULL),
               ('u', 2.5, 'b', 'version as real.txt', NULL, NULL),
               ('u', x'01', 'c', 'version as bytes.txt', NULL, NULL),
               ('u', 1, '', '', 'tags', 'Synced'),
               ('u', 1, 'é', 'Café/ü.wav', NULL, NULL);
      INSERT INTO CDProject (apiUserId, apiName, filePath, apiProjectId, systemFileId, apiUserPermissions)
        VALUES ('u', 'Album', 'Album', 'p1', 12, NULL),
               ('u', x'41', x'41', NULL, '12', 'assets.view,assets.edit'),
               ('u', NULL, NULL, NULL, NULL, NULL);
      INSERT INTO CDUserInfo (id, displayName, email, lastKnownSyncPath, lastLogin, syncBookmark)
        VALUES ('u', 'U', 'u@example.com', '/home/u/Tessary', 1700000000000000000, x'0102'),
               ('u', 'U', 'u@example.com', '/home/u/Tessary', '2023-01-01', x'0102'),
               ('u', 'U', 'u@example.com', '/home/u/Tessary', 1, 'not bytes'),
               ('u', 'U', 'u@example.com', '/home/u/Tessary', 1, x'');
    )sql");
  }

  SQLite::Database database(storeFile().string(), SQLite::OPEN_READONLY);
  const auto compare = [&]<typename Row, typename Snapshot>(std::type_identity<Row>, std::type_identity<Snapshot>) {
    const std::string query = EntitySql<Row>::selectWhere("1 ORDER BY rowKey");
    std::vector<std::optional<Snapshot>> throughDictionaries;
    SQLite::Statement statement(database, query);
    while (statement.executeStep()) {
      throughDictionaries.push_back(Snapshot::fromFetchResult(fetchResultFromRow(statement, EntityTable<Row>::name)));
    }
    std::vector<std::optional<Snapshot>> straight;
    forEachRow(database, query, {}, [&](sqlite3_stmt* row) { straight.push_back(readSnapshot<Snapshot>(row)); });
    EXPECT_EQ(straight, throughDictionaries) << EntityTable<Row>::name;
    return throughDictionaries;
  };
  const auto assets = compare(std::type_identity<CDAsset>{}, std::type_identity<CDAssetReadOnly>{});
  ASSERT_EQ(assets.size(), 7u);
  EXPECT_FALSE(assets[2] || assets[3] || assets[4]) << "rows without an integer version give no snapshot";
  EXPECT_EQ(compare(std::type_identity<CDProject>{}, std::type_identity<CDProjectReadOnly>{}).size(), 3u);
  const auto users = compare(std::type_identity<CDUserInfo>{}, std::type_identity<CDUserInfoReadOnly>{});
  ASSERT_EQ(users.size(), 4u);
  EXPECT_TRUE(users[0] && !users[1] && !users[2]) << "a date that is no integer, or bytes that are text, give none";

  // The store object's loads read the same way.
  const auto loaded = storeFor("u")->loadScraps();
  ASSERT_EQ(loaded.size(), 4u);
  for (const auto& row : loaded) {
    if (row.apiFilePath == "bytes as id.txt") {
      EXPECT_EQ(row.apiAssetId, std::nullopt) << "bytes are no text";
      EXPECT_EQ(row.syncStatus, "1.5") << "a number in a text column is kept as text";
    }
  }
}

// A store object that ended hands its connection to the next one, which must still see what other
// objects saved since, and nothing another object has pending.
TEST_F(StoreConnectionsTest, AKeptConnectionSeesLaterSavesAndNoOtherObjectsPendingChanges) {
  storeFor("u")->createAsset([](CDAsset& row) { row.apiFilePath = "first.txt"; });
  auto reader = storeFor("u");
  EXPECT_THAT(scrapPaths(*reader), ElementsAre("first.txt"));

  storeFor("u")->createAsset([](CDAsset& row) { row.apiFilePath = "second.txt"; });
  EXPECT_THAT(scrapPaths(*reader), UnorderedElementsAre("first.txt", "second.txt"));
  reader.reset();

  // A save that fails while another connection holds the write lock leaves its row pending in its
  // own object only.
  PersistentContainer::Options impatient;
  impatient.busyTimeout = std::chrono::milliseconds(10);
  PersistentContainer other(folder_, impatient);
  auto blocked = std::make_unique<CoreData>(other, "u");
  {
    SQLite::Database holder(storeFile().string(), SQLite::OPEN_READWRITE);
    holder.exec("BEGIN IMMEDIATE");
    const auto pending = blocked->createAsset([](CDAsset& row) { row.apiFilePath = "pending.txt"; });
    EXPECT_TRUE(pending.managedObjectId.isTemporary());
    holder.exec("ROLLBACK");
  }
  for (int round = 0; round < 2; ++round) {
    // Both rounds: a new object on each container, the second time over a kept connection.
    auto second = std::make_unique<CoreData>(other, "u");
    EXPECT_THAT(scrapPaths(*second), UnorderedElementsAre("first.txt", "second.txt")) << round;
    EXPECT_THAT(scrapPaths(*storeFor("u")), UnorderedElementsAre("first.txt", "second.txt")) << round;
  }
  // The connection a failed save went through is in no transaction: the next object's save goes
  // through at once.
  blocked.reset();  // its destructor saves the pending row
  auto after = std::make_unique<CoreData>(other, "u");
  EXPECT_FALSE(after->createAsset([](CDAsset& row) { row.apiFilePath = "third.txt"; }).managedObjectId.isTemporary());
  EXPECT_THAT(scrapPaths(*storeFor("u")), UnorderedElementsAre("first.txt", "second.txt", "pending.txt", "third.txt"));
}

// A file found damaged while connections are kept: none of them reaches the file set aside, and
// the objects after the recovery work on the new file only.
TEST_F(StoreConnectionsTest, NoKeptConnectionOutlivesTheDamagedFileItWasOpenOn) {
  {
    auto store = storeFor("u");
    for (int i = 0; i < 300; ++i) {
      store->createAsset([&](CDAsset& row) { row.apiFilePath = "file " + std::to_string(i) + ".txt"; });
    }
  }
  // A container anew folds the log into the file; then two objects at once leave two kept
  // connections, which read only the user info (a page or two).
  container_ = std::make_unique<PersistentContainer>(folder_);
  {
    auto one = storeFor("u");
    auto two = storeFor("u");
    EXPECT_EQ(one->loadUserInfo(), std::nullopt);
    EXPECT_EQ(two->loadUserInfo(), std::nullopt);
  }
  {
    const auto size = std::filesystem::file_size(storeFile());
    std::fstream file(storeFile(), std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(8192);
    file << std::string(size - 8192, '\x5a');
  }

  auto finder = storeFor("u");
  EXPECT_EQ(finder->loadScrapsIfReadable(), std::nullopt);
  finder.reset();

  auto afresh = storeFor("u");
  afresh->createAsset([](CDAsset& row) { row.apiFilePath = "new.txt"; });
  EXPECT_THAT(scrapPaths(*afresh), ElementsAre("new.txt"));
  afresh.reset();
  for (int i = 0; i < 3; ++i) EXPECT_THAT(scrapPaths(*storeFor("u")), ElementsAre("new.txt")) << i;
  auto one = storeFor("u");
  auto two = storeFor("u");
  EXPECT_THAT(scrapPaths(*one), ElementsAre("new.txt"));
  EXPECT_THAT(scrapPaths(*two), ElementsAre("new.txt"));
}

// Commits wait for no disk flush under WAL: every connection a store object gets runs with
// synchronous = NORMAL (1) in WAL mode, whether newly opened or kept from an earlier object.
TEST_F(StoreConnectionsTest, EveryConnectionCommitsWithoutWaitingForTheDiskUnderWal) {
  const auto settingsOf = [](ManagedObjectContext& context) {
    auto& database = context.database();
    return std::make_pair(database.execAndGet("PRAGMA synchronous").getInt(),
                          database.execAndGet("PRAGMA journal_mode").getString());
  };
  const auto expected = std::make_pair(1, std::string("wal"));
  {
    auto opened = container_->newBackgroundContext();
    auto alsoOpened = container_->newBackgroundContext();
    EXPECT_EQ(settingsOf(*opened), expected) << "a new connection";
    EXPECT_EQ(settingsOf(*alsoOpened), expected) << "a second new connection";
  }
  auto kept = container_->newBackgroundContext();
  EXPECT_EQ(settingsOf(*kept), expected) << "a kept connection";

  // A container opened on an existing file: its connections run the same way.
  kept.reset();
  container_ = std::make_unique<PersistentContainer>(folder_);
  EXPECT_EQ(settingsOf(*container_->newBackgroundContext()), expected) << "a container opened anew";
}

}  // namespace
}  // namespace tessary::store
