/*
 * Tests the two store repairs: RowMissing rebuilds a lost store row for an item from its disk
 * listing plus an optional server asset and project, and RowExtraneous deletes a row that has no
 * item. Each test builds a repair over the fixture's shared store `cd`, clock, hash cache and
 * status dictionary, calls resolve, then reads the rows back through `cd` and checks the item's
 * status and the "sync" log. A project repair also hands its new row to its files through
 * getCdProject, which only answers after resolve has succeeded. Records that do not fit the item's
 * kind throw DiffError::scrapProjectMismatch and leave the store, statuses and log untouched.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/api_date.h"
#include "platform/crypto/sha256.h"
#include "sync/changes/local_file_modified.h"
#include "sync/changes/row_extraneous.h"
#include "sync/changes/row_missing.h"
#include "sync/changes/server_file_modified.h"
#include "sync/diff_error.h"
#include "sync/sync_date.h"
#include "tests/sync/detection_fixture.h"

namespace tessary {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// Repairs are built here directly, without a pass, so each test sees one repair's effects alone.
class StoreRepairsTest : public test::DetectionFixture {
 protected:
  // Server asset "a1" at version 3 whose hash is that of `content`. Passing the bytes written to
  // disk makes the file match the server, and any other text makes it differ. Its tags come back
  // from the row joined as "mix,draft".
  Api::Assets::Models::Asset scrapOnServer(const std::string& content) const {
    auto asset = test::serverAsset("a1", "a.txt", 3, platform::crypto::sha256Hex(content));
    asset.tags = {"mix", "draft"};
    return asset;
  }
  // A server project shaped to test how the row is filled. Its name holds a colon while the disk
  // folder in the tests is "Album  live". Its date carries milliseconds, its genres are empty and
  // its permissions list has a null in the middle.
  Api::Projects::Models::Project projectOnServer() const {
    auto project = test::serverProject("p1", "Album: live");
    project.lastUpdateDate = *Api::parseApiDate("2024-05-01T12:34:56.789Z");
    project.tags = {"rock", "live"};
    project.genres = {};
    project.userPermissions = std::vector<std::optional<std::string>>{"assets.create", std::nullopt, "assets.edit"};
    return project;
  }

  // Every repair here has the databaseConsistency priority and shares the fixture's objects. It is
  // returned as a pointer so that a test can call getCdProject on it both before and after
  // resolve.
  std::unique_ptr<RowMissing> rowMissing(DiskItem disk, std::optional<Api::Assets::Models::Asset> asset,
                                         std::optional<Api::Projects::Models::Project> project) {
    return std::make_unique<RowMissing>(cd, std::move(disk), std::move(asset), std::move(project),
                                        ResolutionPriority::databaseConsistency, clock, hashes, statuses);
  }
};

TEST_F(StoreRepairsTest, AScrapOnDiskAndOnTheServerGetsASyncedRowFromBoth) {
  const auto file = test::writeFile(syncDirectory / "a.txt", "bytes");
  const DiskItem disk = diskFile("a.txt", test::fileNumberOf(file));

  rowMissing(disk, scrapOnServer("bytes"), std::nullopt)->resolve();

  const auto rows = cd->loadScraps();
  ASSERT_EQ(rows.size(), 1u);
  const auto& row = rows[0];
  EXPECT_EQ(row.apiAssetId, "a1");
  EXPECT_EQ(row.apiCurrentVersion, 3);
  EXPECT_EQ(row.apiFilePath, "a.txt");
  EXPECT_EQ(row.apiOriginalHash, platform::crypto::sha256Hex("bytes"));
  EXPECT_EQ(row.apiProjectId, std::nullopt);
  EXPECT_EQ(row.apiTags, "mix,draft");
  EXPECT_EQ(row.lastSyncDate, formatSyncDate(clock.now()));
  EXPECT_EQ(row.syncStatus, "Synced");
  EXPECT_EQ(row.systemFileId, disk.systemFileId);
  EXPECT_EQ(row.apiUserId, "user-1");
  EXPECT_EQ(statusOf(file), "Synced") << "a failure shown for it before is over";
  EXPECT_THAT(capture.log().texts("sync"), ElementsAre("[!!] Recreating missing database row: a.txt"));
}

// The bytes on disk differ from the server's hash, so the row must not count as in step. It gets
// the server's hash and no sync date or status, so the next pass sees a content change, not a
// rename.
TEST_F(StoreRepairsTest, AFileThatDiffersFromTheServersGetsARowThatTheNextPassSendsAsAVersion) {
  const auto file = test::writeFile(syncDirectory / "a.txt", "edited while the store was lost");
  const DiskItem disk = diskFile("a.txt", test::fileNumberOf(file));

  rowMissing(disk, scrapOnServer("bytes"), std::nullopt)->resolve();

  const auto rows = cd->loadScraps();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].apiOriginalHash, platform::crypto::sha256Hex("bytes")) << "the server's hash, not the file's";
  EXPECT_EQ(rows[0].lastSyncDate, std::nullopt) << "not in step: the next pass compares the bytes";
  EXPECT_EQ(rows[0].syncStatus, std::nullopt);
  EXPECT_EQ(statusOf(file), std::nullopt) << "not synced yet";
  const auto next = LocalFileModified::modificationType(disk, rows[0], hashes);
  ASSERT_TRUE(next.has_value());
  EXPECT_TRUE(next->content);
  EXPECT_FALSE(next->filename);
}

// The disk path includes the project folder, while the asset's path is relative to the project
// ("mix/a.txt"). The row is stored among p1's assets and not as a scrap.
TEST_F(StoreRepairsTest, AProjectAssetsRowNamesItsProject) {
  const DiskItem disk = diskFile("Album/mix/a.txt", "11");
  auto asset = scrapOnServer("bytes");
  asset.filepath = "mix/a.txt";

  rowMissing(disk, asset, projectOnServer())->resolve();

  const auto rows = cd->loadProjectAssets("p1");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].apiProjectId, "p1");
  EXPECT_EQ(rows[0].apiFilePath, "mix/a.txt");
  EXPECT_THAT(cd->loadScraps(), IsEmpty());
}

// The row takes filePath from the disk folder and apiName from the server's project name. The null
// permission is dropped, giving "assets.create,assets.edit", and empty genres become "".
TEST_F(StoreRepairsTest, AProjectFolderOnDiskAndOnTheServerGetsASyncedRowFromBoth) {
  const DiskItem disk = diskFolder("Album  live", "100");

  rowMissing(disk, std::nullopt, projectOnServer())->resolve();

  const auto rows = cd->loadProjects();
  ASSERT_EQ(rows.size(), 1u);
  const auto& row = rows[0];
  EXPECT_EQ(row.filePath, "Album  live");
  EXPECT_EQ(row.apiName, "Album: live");
  EXPECT_EQ(row.apiProjectId, "p1");
  EXPECT_EQ(row.apiGenres, "");
  EXPECT_EQ(row.apiTags, "rock,live");
  EXPECT_EQ(row.apiUserPermissions, "assets.create,assets.edit");
  // The stored date is compared after cutting the server's time to the wall clock's precision, so
  // the milliseconds need not survive the round trip.
  EXPECT_EQ(parseSyncDate(*row.apiLastUpdateDate),
            std::chrono::time_point_cast<Clock::WallTime::duration>(*Api::parseApiDate("2024-05-01T12:34:56.789Z")));
  EXPECT_EQ(row.lastSyncDate, formatSyncDate(clock.now()));
  EXPECT_EQ(row.syncStatus, "Synced");
  EXPECT_EQ(row.systemFileId, "100");
  EXPECT_EQ(statusOf(disk.url()), "Synced");
  EXPECT_THAT(cd->loadScraps(), IsEmpty());
}

// Before resolve, getCdProject throws downloadAssetBeforeProject, and after it, it returns exactly
// the row now in the store.
TEST_F(StoreRepairsTest, AProjectsRepairGivesItsFilesTheRowItMadeAndOnlyThen) {
  auto repair = rowMissing(diskFolder("Album  live", "100"), std::nullopt, projectOnServer());
  try {
    repair->getCdProject();
    ADD_FAILURE() << "a row before the repair ran";
  } catch (const DiffError& error) {
    EXPECT_EQ(error, DiffError(DiffError::downloadAssetBeforeProject));
  }

  repair->resolve();

  EXPECT_EQ(repair->getCdProject(), cd->loadProjects().at(0));
}

// With neither an asset nor a project the repair fails, and getCdProject then answers that
// failure's own error rather than the "not yet" one.
TEST_F(StoreRepairsTest, AFailedProjectRepairAnswersItsOwnErrorToItsFiles) {
  auto repair = rowMissing(diskFolder("Album", "100"), std::nullopt, std::nullopt);
  EXPECT_THROW(repair->resolve(), DiffError);
  try {
    repair->getCdProject();
    ADD_FAILURE() << "a row from a failed repair";
  } catch (const DiffError& error) {
    EXPECT_EQ(error, DiffError(DiffError::scrapProjectMismatch));
  }
}

// The item's kind follows its listing: a file at the top is a scrap, a file under a folder is a
// project asset, and a folder is a project. Each case pairs a kind with records it cannot use.
TEST_F(StoreRepairsTest, RecordsThatDoNotFitTheItemsKindWriteNothing) {
  struct Case {
    const char* name;
    DiskItem disk;
    bool asset;
    bool project;
  };
  const Case cases[] = {
      {"scrap with a server project", diskFile("a.txt", "11"), true, true},
      {"scrap without its asset", diskFile("a.txt", "11"), false, false},
      {"project asset without its project", diskFile("Album/a.txt", "11"), true, false},
      {"project asset without its asset", diskFile("Album/a.txt", "11"), false, true},
      {"project folder with an asset", diskFolder("Album", "100"), true, true},
      {"project folder without its project", diskFolder("Album", "100"), false, false},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    auto repair = rowMissing(testCase.disk, testCase.asset ? std::optional(scrapOnServer("x")) : std::nullopt,
                             testCase.project ? std::optional(projectOnServer()) : std::nullopt);
    try {
      repair->resolve();
      ADD_FAILURE() << "resolved";
    } catch (const DiffError& error) {
      EXPECT_EQ(error, DiffError(DiffError::scrapProjectMismatch));
      // Even after the failure is recorded, the item still has no status entry, as checked below.
      repair->recordFailure(std::current_exception());
    }
    EXPECT_EQ(statusOf(testCase.disk.url()), std::nullopt);
  }
  EXPECT_THAT(cd->loadScraps(), IsEmpty());
  EXPECT_THAT(cd->loadProjects(), IsEmpty());
  EXPECT_THAT(capture.log().texts("sync"), IsEmpty());
}

// The modification time is set an hour back and listed the same, so the row's stored date and the
// disk agree.
TEST_F(StoreRepairsTest, ARecreatedRowLeavesTheItemUnchangedForTheNextPass) {
  const auto file = test::writeFile(syncDirectory / "a.txt", "bytes");
  test::setModificationTime(file, clock.now() - std::chrono::hours(1));
  const auto listed = diskFile("a.txt", test::fileNumberOf(file), clock.now() - std::chrono::hours(1));
  const auto asset = scrapOnServer("bytes");
  rowMissing(listed, asset, std::nullopt)->resolve();
  // The repair compares the bytes once; the next pass need not.
  const auto readByTheRepair = hashes.filesRead();

  const auto row = cd->loadScraps().at(0);
  EXPECT_EQ(LocalFileModified::modificationType(listed, row, hashes), std::nullopt);
  EXPECT_EQ(hashes.filesRead(), readByTheRepair);
  EXPECT_EQ(ServerFileModified::modificationType(row, asset), std::nullopt);
}

// Deleting the project row also deletes its asset row "in-project.txt", while the unrelated scrap
// "b.txt" stays.
TEST_F(StoreRepairsTest, AnExtraRowIsDeletedAndAProjectRowTakesItsAssetRowsAlong) {
  const auto scrap = cd->createAsset([](store::CDAsset& row) { row.apiFilePath = "a.txt"; });
  const auto project = cd->createProject([](store::CDProject& row) { row.apiProjectId = "p1"; });
  cd->createAsset([](store::CDAsset& row) {
    row.apiProjectId = "p1";
    row.apiFilePath = "in-project.txt";
  });
  const auto other = cd->createAsset([](store::CDAsset& row) { row.apiFilePath = "b.txt"; });

  RowExtraneous(cd, scrap, ResolutionPriority::databaseConsistency).resolve();
  RowExtraneous(cd, project, ResolutionPriority::databaseConsistency).resolve();

  EXPECT_THAT(cd->loadScraps(), ElementsAre(other));
  EXPECT_THAT(cd->loadProjects(), IsEmpty());
  EXPECT_THAT(cd->loadProjectAssets("p1"), IsEmpty());
}

TEST_F(StoreRepairsTest, RepairsDescribeThemselvesForThePassesLog) {
  const auto missing = rowMissing(diskFile("Album/mix/a.txt", "11"), std::nullopt, std::nullopt);
  EXPECT_EQ(missing->logDescription(), "Missing database record: Album/mix/a.txt");
  EXPECT_EQ(missing->errorDescription(), "Error creating database record");
  EXPECT_EQ(missing->priority(), ResolutionPriority::databaseConsistency);

  // A default-built project row is enough, since the descriptions do not depend on the row.
  const RowExtraneous extra(cd, store::CDProjectReadOnly{}, ResolutionPriority::databaseConsistency);
  EXPECT_EQ(extra.logDescription(), "Extra database record");
  EXPECT_EQ(extra.errorDescription(), "Error deleting extra database record");
  EXPECT_EQ(extra.priority(), ResolutionPriority::databaseConsistency);
}

}  // namespace
}  // namespace tessary
