#include "store/core_data.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>

#include "tests/store/store_fixture.h"

namespace tessary::store {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::UnorderedElementsAre;

class CoreDataTest : public test::StoreTest {
 protected:
  CDAssetReadOnly addAsset(CoreData& store, std::optional<std::string> projectId, std::string path,
                           std::optional<std::string> assetId = std::nullopt) {
    return store.createAsset([&](CDAsset& asset) {
      asset.apiProjectId = projectId;
      asset.apiFilePath = path;
      asset.apiAssetId = assetId;
    });
  }
  CDProjectReadOnly addProject(CoreData& store, std::optional<std::string> projectId, std::string folder) {
    return store.createProject([&](CDProject& project) {
      project.apiProjectId = projectId;
      project.filePath = folder;
    });
  }
  static std::vector<std::string> pathsOf(const std::vector<CDAssetReadOnly>& assets) {
    std::vector<std::string> paths;
    for (const auto& asset : assets) paths.push_back(asset.apiFilePath.value_or("<none>"));
    return paths;
  }
};

TEST_F(CoreDataTest, TheStoreIsTessarySqliteInTheGivenFolderInWalMode) {
  EXPECT_EQ(container_->storeFile(), folder_ / "Tessary.sqlite");
  addAsset(*storeFor("user-1"), std::nullopt, "a.txt");
  SQLite::Database database(container_->storeFile().string());
  EXPECT_EQ(database.execAndGet("PRAGMA journal_mode").getString(), "wal");
}

// The shared container is built once per process, so its folder is made once per process too.
class SharedDataHome {
 public:
  SharedDataHome() { setenv("XDG_DATA_HOME", folder_.path().c_str(), 1); }
  const std::filesystem::path& path() const { return folder_.path(); }

 private:
  tessary::test::TemporaryFolder folder_;
};

TEST(SharedContainerTest, IsBuiltOnceInTheAppGroupFolderOfTheEnvironment) {
  static const SharedDataHome dataHome;
  ASSERT_FALSE(dataHome.path().empty());

  auto& container = sharedContainer().persistentContainer();
  EXPECT_EQ(&sharedContainer().persistentContainer(), &container);
  EXPECT_EQ(container.storeFile(),
            dataHome.path() / "R7XK2PMQ4D.com.lumarin.sync.FinderSyncAppGroup" / "Tessary.sqlite");
  CoreData::eraseAll();
  CoreData("user-1").createProject([](CDProject& project) { project.filePath = "One"; });
  EXPECT_EQ(CoreData("user-1").loadProjects().size(), 1u);
  CoreData::eraseAll();
  EXPECT_TRUE(CoreData("user-1").loadProjects().empty());
}

TEST_F(CoreDataTest, CreatedRowsComeBackFromLoadsWithEveryFieldAndTheStoreObjectsUser) {
  auto store = storeFor("user-1");
  const auto created = store->createAsset([](CDAsset& asset) {
    asset.apiAssetId = "a1";
    asset.apiCurrentVersion = 7;
    asset.apiFilePath = "sub/Photo.jpg";
    asset.apiOriginalHash = "hash";
    asset.apiProjectId = "p1";
    asset.apiTags = "x,y";
    asset.apiUserId = "someone-else";  // the store object's user wins
    asset.lastSyncDate = "2024-05-01T10:00:00.000+0000";
    asset.syncStatus = "Synced";
    asset.systemFileId = "1234";
  });
  EXPECT_EQ(created.apiUserId, "user-1");
  EXPECT_FALSE(created.managedObjectId.isTemporary());

  const auto project = store->createProject([](CDProject& row) {
    row.apiGenres = "rock";
    row.apiLastUpdateDate = "2024-05-01T10:00:00.000+0000";
    row.apiName = "Demo: Live";
    row.apiProjectId = "p1";
    row.apiTags = "t";
    row.apiUserPermissions = "assets.create,assets.edit";
    row.filePath = "Demo  Live";
    row.lastSyncDate = "2024-05-02T10:00:00.000+0000";
    row.syncStatus = "Syncing";
    row.systemFileId = "99";
  });
  EXPECT_EQ(project.apiUserId, "user-1");

  // Another store object sees what this one saved.
  auto reader = storeFor("user-1");
  EXPECT_THAT(reader->loadProjectAssets("p1"), ElementsAre(created));
  EXPECT_THAT(reader->loadProjects(), ElementsAre(project));
}

TEST_F(CoreDataTest, LoadsReturnOnlyTheUsersRowsOfTheirScope) {
  auto store = storeFor("user-1");
  auto other = storeFor("user-2");
  addAsset(*store, std::nullopt, "scrap.txt");
  addAsset(*store, "p1", "in-p1.txt");
  addAsset(*store, "p2", "in-p2.txt");
  addAsset(*other, std::nullopt, "other-scrap.txt");
  addAsset(*other, "p1", "other-in-p1.txt");
  addProject(*store, "p1", "One");
  addProject(*other, "p1", "Other One");

  EXPECT_THAT(pathsOf(store->loadScraps()), ElementsAre("scrap.txt"));
  EXPECT_THAT(pathsOf(store->loadProjectAssets("p1")), ElementsAre("in-p1.txt"));
  EXPECT_THAT(pathsOf(store->loadProjectAssets("p3")), IsEmpty());
  ASSERT_EQ(store->loadProjects().size(), 1u);
  EXPECT_EQ(store->loadProjects()[0].filePath, "One");
  EXPECT_EQ(store->loadUserInfo(), std::nullopt);

  // A row made for a new local file has no server id and version 0.
  const auto scrap = store->loadScraps().at(0);
  EXPECT_EQ(scrap.apiAssetId, std::nullopt);
  EXPECT_EQ(scrap.apiProjectId, std::nullopt);
  EXPECT_EQ(scrap.apiCurrentVersion, 0);
}

TEST_F(CoreDataTest, UserInfoRoundTripsItsDateAndBookmarkAndIsFoundByTheUsersId) {
  auto store = storeFor("user-1");
  const auto lastLogin = std::chrono::system_clock::now();
  const auto created = store->createUserInfo([&](CDUserInfo& info) {
    info.displayName = "Ann";
    info.email = "ann@example.com";
    info.lastKnownSyncPath = "/home/ann/Tessary";
    info.lastLogin = lastLogin;
    info.syncBookmark = std::vector<std::uint8_t>{0, 1, 2, 255};
  });
  ASSERT_TRUE(created.has_value());
  EXPECT_EQ(created->id, "user-1");

  const auto loaded = storeFor("user-1")->loadUserInfo();
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(*loaded, *created);
  EXPECT_EQ(loaded->lastLogin, lastLogin);
  EXPECT_EQ(storeFor("user-2")->loadUserInfo(), std::nullopt);

  // An empty bookmark is still a value.
  const auto updated = store->updateUserInfo(*loaded, [](CDUserInfo& info) { info.syncBookmark = std::vector<std::uint8_t>{}; });
  EXPECT_EQ(updated.syncBookmark, std::vector<std::uint8_t>{});
  ASSERT_TRUE(store->loadUserInfo().has_value());
  EXPECT_EQ(store->loadUserInfo()->syncBookmark, std::vector<std::uint8_t>{});
}

TEST_F(CoreDataTest, UserInfoWithoutEmailIsSavedButGivesNoSnapshot) {
  auto store = storeFor("user-1");
  const auto created = store->createUserInfo([](CDUserInfo& info) {
    info.displayName = "Ann";
    info.lastKnownSyncPath = "/home/ann/Tessary";
    info.lastLogin = std::chrono::system_clock::now();
    info.syncBookmark = std::vector<std::uint8_t>{1};
  });
  EXPECT_EQ(created, std::nullopt);
  EXPECT_THAT(coreDataLines(), ElementsAre("[!] Could not create ReadOnly user info"));
  EXPECT_EQ(store->loadUserInfo(), std::nullopt);

  SQLite::Database database(container_->storeFile().string());
  EXPECT_EQ(database.execAndGet("SELECT count(*) FROM CDUserInfo WHERE id = 'user-1'").getInt(), 1);
}

TEST_F(CoreDataTest, UpdateWritesTheConfiguredRowAndReturnsItsNewSnapshot) {
  auto store = storeFor("user-1");
  const auto asset = addAsset(*store, "p1", "Photo.jpg", "a1");
  const auto updated = store->updateAsset(asset, [](CDAsset& row) {
    row.syncStatus = "Uploading";
    row.apiCurrentVersion = 3;
    row.apiUserId = "someone-else";
  });
  EXPECT_EQ(updated.syncStatus, "Uploading");
  EXPECT_EQ(updated.apiCurrentVersion, 3);
  EXPECT_EQ(updated.apiUserId, "user-1");
  EXPECT_EQ(updated.apiFilePath, "Photo.jpg") << "attributes the closure left alone stay";
  EXPECT_EQ(updated.managedObjectId, asset.managedObjectId);
  EXPECT_THAT(storeFor("user-1")->loadProjectAssets("p1"), ElementsAre(updated));
  EXPECT_THAT(coreDataLines(), IsEmpty());
}

TEST_F(CoreDataTest, UpdateOfARowAnotherStoreObjectDeletedReturnsTheGivenSnapshot) {
  auto store = storeFor("user-1");
  auto other = storeFor("user-1");
  const auto asset = addAsset(*store, "p1", "Photo.jpg", "a1");
  other->deleteRecord(asset);

  const auto result = store->updateAsset(asset, [](CDAsset& row) { row.syncStatus = "Synced"; });
  EXPECT_EQ(result, asset);
  EXPECT_THAT(coreDataLines(), ElementsAre("[!!] Database row to update is missing from data context"));
  EXPECT_THAT(store->loadProjectAssets("p1"), IsEmpty());
}

TEST_F(CoreDataTest, AStaleSnapshotNeverReachesANewerRow) {
  auto store = storeFor("user-1");
  const auto old = addAsset(*store, std::nullopt, "old.txt");
  store->deleteRecord(old);
  CoreData::eraseAll(*container_);
  const auto newer = addAsset(*store, std::nullopt, "new.txt");
  EXPECT_NE(newer.managedObjectId, old.managedObjectId);

  store->updateAsset(old, [](CDAsset& row) { row.apiFilePath = "overwritten.txt"; });
  store->deleteRecord(old);
  EXPECT_THAT(pathsOf(store->loadScraps()), ElementsAre("new.txt"));
}

TEST_F(CoreDataTest, UpdateWithAnIdOfAnotherEntityChangesNothing) {
  auto store = storeFor("user-1");
  const auto project = addProject(*store, "p1", "One");
  auto disguised = addAsset(*store, "p1", "Photo.jpg");
  disguised.managedObjectId = project.managedObjectId;

  EXPECT_EQ(store->updateAsset(disguised, [](CDAsset& row) { row.apiFilePath = "x"; }), disguised);
  EXPECT_THAT(coreDataLines(),
              ElementsAre("[!!] ManagedObjectId to update is not of the correct type: (correct type) CDAsset "));
  EXPECT_EQ(store->loadProjects().at(0), project);
}

TEST_F(CoreDataTest, UpdatedUserInfoThatLostAValueStaysSavedAndGivesBackTheOldSnapshot) {
  auto store = storeFor("user-1");
  const auto info = *store->createUserInfo([](CDUserInfo& row) {
    row.displayName = "Ann";
    row.email = "ann@example.com";
    row.lastKnownSyncPath = "/p";
    row.lastLogin = std::chrono::system_clock::time_point{};
    row.syncBookmark = std::vector<std::uint8_t>{1};
  });
  const auto result = store->updateUserInfo(info, [](CDUserInfo& row) {
    row.email.reset();
    row.displayName = "Ann B";
  });
  EXPECT_EQ(result, info);
  EXPECT_THAT(coreDataLines(), ElementsAre("[!] Could not create ReadOnly user info",
                                           "[!!] Failed to convert managed object to read only equivalent"));
  SQLite::Database database(container_->storeFile().string());
  EXPECT_EQ(database.execAndGet("SELECT displayName FROM CDUserInfo").getString(), "Ann B");
}

TEST_F(CoreDataTest, DeletingAProjectTakesOnlyThatUsersAssetsOfThatProject) {
  auto store = storeFor("user-1");
  auto other = storeFor("user-2");
  const auto project = addProject(*store, "p1", "One");
  addProject(*store, "p2", "Two");
  addAsset(*store, "p1", "a.txt");
  addAsset(*store, "p1", "b.txt");
  addAsset(*store, "p2", "c.txt");
  addAsset(*store, std::nullopt, "scrap.txt");
  addAsset(*other, "p1", "theirs.txt");

  store->deleteRecord(project);

  EXPECT_THAT(store->loadProjectAssets("p1"), IsEmpty());
  EXPECT_THAT(pathsOf(store->loadProjectAssets("p2")), ElementsAre("c.txt"));
  EXPECT_THAT(pathsOf(store->loadScraps()), ElementsAre("scrap.txt"));
  EXPECT_THAT(pathsOf(other->loadProjectAssets("p1")), ElementsAre("theirs.txt"));
  ASSERT_EQ(store->loadProjects().size(), 1u);
  EXPECT_EQ(store->loadProjects()[0].filePath, "Two");
}

TEST_F(CoreDataTest, DeletingAProjectWithoutServerIdDeletesThatRowAlone) {
  auto store = storeFor("user-1");
  const auto local = addProject(*store, std::nullopt, "New Folder");
  addAsset(*store, std::nullopt, "scrap.txt");
  addAsset(*store, "p1", "a.txt");

  store->deleteRecord(local);

  EXPECT_THAT(store->loadProjects(), IsEmpty());
  EXPECT_THAT(pathsOf(store->loadScraps()), ElementsAre("scrap.txt"));
  EXPECT_THAT(pathsOf(store->loadProjectAssets("p1")), ElementsAre("a.txt"));
}

TEST_F(CoreDataTest, DeletingARowThatIsGoneLogsAndChangesNothing) {
  auto store = storeFor("user-1");
  const auto asset = addAsset(*store, std::nullopt, "scrap.txt");
  const auto kept = addAsset(*store, std::nullopt, "kept.txt");
  store->deleteRecord(asset);
  store->deleteRecord(asset);

  const auto lines = coreDataLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], testing::StartsWith("[!!] Item to delete is missing from data context: "));
  EXPECT_THAT(store->loadScraps(), ElementsAre(kept));
}

TEST_F(CoreDataTest, ErasingAUsersRecordsKeepsUserInfoAndOtherUsers) {
  auto store = storeFor("user-1");
  auto other = storeFor("user-2");
  store->createUserInfo([](CDUserInfo& info) { info.displayName = "Ann"; });
  addProject(*store, "p1", "One");
  addAsset(*store, "p1", "a.txt");
  addAsset(*store, std::nullopt, "scrap.txt");
  addProject(*other, "p1", "Theirs");
  addAsset(*other, "p1", "theirs.txt");

  store->eraseUserRecords();

  EXPECT_THAT(store->loadProjects(), IsEmpty());
  EXPECT_THAT(store->loadScraps(), IsEmpty());
  EXPECT_THAT(store->loadProjectAssets("p1"), IsEmpty());
  EXPECT_EQ(other->loadProjects().size(), 1u);
  EXPECT_EQ(other->loadProjectAssets("p1").size(), 1u);
  SQLite::Database database(container_->storeFile().string());
  EXPECT_EQ(database.execAndGet("SELECT count(*) FROM CDUserInfo WHERE id = 'user-1'").getInt(), 1);
}

TEST_F(CoreDataTest, EraseAllLeavesNoRowOfAnyUser) {
  auto store = storeFor("user-1");
  auto other = storeFor("user-2");
  for (auto* s : {store.get(), other.get()}) {
    s->createUserInfo([](CDUserInfo& info) { info.displayName = "x"; });
    addProject(*s, "p1", "One");
    addAsset(*s, "p1", "a.txt");
    addAsset(*s, std::nullopt, "scrap.txt");
  }

  CoreData::eraseAll(*container_);

  SQLite::Database database(container_->storeFile().string());
  for (const char* table : {"CDAsset", "CDProject", "CDUserInfo"}) {
    EXPECT_EQ(database.execAndGet(std::string("SELECT count(*) FROM ") + table).getInt(), 0) << table;
  }
  EXPECT_THAT(store->loadScraps(), IsEmpty());
}

TEST_F(CoreDataTest, ASaveWithNothingToSaveLogsNothing) {
  auto store = storeFor("user-1");
  store->save();
  store->loadProjects();
  store->save();
  EXPECT_THAT(coreDataLines(), IsEmpty());
}

TEST_F(CoreDataTest, ATextAttributeHoldingAnotherTypeReadsAsAbsent) {
  auto store = storeFor("user-1");
  addAsset(*store, std::nullopt, "scrap.txt", "a1");
  {
    SQLite::Database database(container_->storeFile().string(), SQLite::OPEN_READWRITE);
    // Text columns turn numbers into text, but bytes stay bytes.
    database.exec("UPDATE CDAsset SET apiAssetId = x'6131', apiTags = x'00'");
  }
  const auto scraps = store->loadScraps();
  ASSERT_EQ(scraps.size(), 1u);
  EXPECT_EQ(scraps[0].apiAssetId, std::nullopt);
  EXPECT_EQ(scraps[0].apiTags, std::nullopt);
  EXPECT_EQ(scraps[0].apiFilePath, "scrap.txt");
}

TEST_F(CoreDataTest, AStoreThatDidNotLoadLogsEveryFailureAndNeverThrows) {
  const auto blocked = folder_ / "not-a-folder";
  std::ofstream(blocked) << "x";
  PersistentContainer broken(blocked);
  EXPECT_FALSE(broken.isLoaded());
  ASSERT_EQ(coreDataLines().size(), 1u);
  EXPECT_THAT(coreDataLines()[0], testing::StartsWith("[!!!] Could not load persistent store: "));
  capture_.log().clear();

  CoreData store(broken, "user-1");
  EXPECT_THAT(store.loadProjects(), IsEmpty());
  EXPECT_EQ(store.loadScrapsIfReadable(), std::nullopt) << "a failed load is told apart from no rows";
  const auto asset = store.createAsset([](CDAsset& row) { row.apiFilePath = "a.txt"; });
  EXPECT_TRUE(asset.managedObjectId.isTemporary());
  EXPECT_EQ(asset.apiFilePath, "a.txt");
  // The new row is pending in this store object, so it can be changed there.
  const auto changed = store.updateAsset(asset, [](CDAsset& row) { row.apiFilePath = "b.txt"; });
  EXPECT_EQ(changed.apiFilePath, "b.txt");
  EXPECT_EQ(changed.managedObjectId, asset.managedObjectId);
  auto saved = asset;
  saved.managedObjectId.rowId = 42;
  EXPECT_EQ(store.updateAsset(saved, [](CDAsset& row) { row.apiFilePath = "c.txt"; }), saved);
  EXPECT_EQ(store.availableAssetName("a.txt", std::nullopt, std::nullopt), "a.txt");
  EXPECT_EQ(store.availableProjectName("One"), "One");
  store.deleteRecord(saved);
  store.eraseUserRecords();
  CoreData::eraseAll(broken);

  std::vector<std::string> messages;
  for (const auto& line : coreDataLines()) messages.push_back(line.substr(0, line.find(':')));
  EXPECT_THAT(messages, ElementsAre("[!!] Error fetching query from database",
                                    "[!!] Error fetching query from database",
                                    "[!] Unable to save context",
                                    "[!] Unable to save context",
                                    "[!!] Database row to update is missing from data context",
                                    "[!] Error fetching assets from database to compute available names",
                                    "[!] Error fetching projects from database to compute available names",
                                    "[!!] Item to delete is missing from data context",
                                    "[!] Erasing all asset and project records in core data for user",
                                    "[!!] Unable to erase core data",
                                    "[!] Erasing all asset and project records in core data",
                                    "[!!] Unable to erase core data"));
  EXPECT_THAT(coreDataLines()[0], testing::HasSubstr("(type) CDProject"));
}

}  // namespace
}  // namespace tessary::store
