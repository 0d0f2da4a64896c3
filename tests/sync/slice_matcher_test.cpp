// How the records of one item find each other: by file number, then path, then server id, each
// qualified by the item's project.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sync/detection/asset_state_slice.h"
#include "sync/changes/local_file_created.h"
#include "sync/changes/local_file_deleted.h"
#include "sync/changes/local_project_renamed.h"
#include "sync/detection/project_state_slice.h"
#include "sync/detection/slice_matcher.h"
#include "sync/sync_date.h"
#include "tests/sync/detection_fixture.h"

namespace tessary {
namespace {

// "e" followed by the combining acute accent, and the precomposed "é".
const std::string kDecomposedE = "e\xCC\x81";
// The "scrap on disk under a decomposed name" case expects this composed form in the path key, so
// a disk name is composed before it becomes a key.
const std::string kComposedE = "\xC3\xA9";

using store::CDAssetReadOnly;
using store::CDProjectReadOnly;

// gtest builds a fresh fixture for each test, so both matchers start empty and the row counter
// starts at zero every time.
class SliceMatcherTest : public test::DetectionFixture {
 protected:
  // An unset optional leaves the row without that key; the keys table relies on this to show a row
  // that lacks its file number, path or server id.
  CDAssetReadOnly assetRow(std::optional<std::string> systemFileId, std::optional<std::string> path,
                           std::optional<std::string> assetId, std::optional<std::string> projectId = std::nullopt) {
    CDAssetReadOnly row;
    // Each row gets its own managed object id, so two rows with equal file number or path stay two
    // distinct rows.
    row.managedObjectId = {"CDAsset", ++rowIds_};
    row.apiAssetId = std::move(assetId);
    row.apiCurrentVersion = 1;
    row.apiFilePath = std::move(path);
    row.apiOriginalHash = "hash";
    row.apiProjectId = std::move(projectId);
    row.lastSyncDate = formatSyncDate(test::wallTime(2000));
    row.systemFileId = std::move(systemFileId);
    return row;
  }
  // The name is always "Album"; filePath is the folder the project was last synced as, and the
  // keys table shows that folder prefixing its assets' paths.
  CDProjectReadOnly projectRow(std::optional<std::string> systemFileId, std::optional<std::string> filePath,
                               std::optional<std::string> projectId) {
    CDProjectReadOnly row;
    row.managedObjectId = {"CDProject", ++rowIds_};
    row.apiName = "Album";
    row.apiProjectId = std::move(projectId);
    row.filePath = std::move(filePath);
    row.systemFileId = std::move(systemFileId);
    return row;
  }

  // The matcher returns either an existing slice that took the record or the new slice itself, so
  // comparing the result with an earlier slice shows whether the two paired; parent supplies the
  // project whose keys qualify the asset's keys.
  std::shared_ptr<AssetStateSlice> matchAsset(std::optional<DiskItem> disk, std::optional<CDAssetReadOnly> row,
                                              std::optional<Api::Assets::Models::Asset> api,
                                              std::shared_ptr<ProjectStateSlice> parent = nullptr) {
    return assets.match(std::make_shared<AssetStateSlice>(context, disk, row, api, parent));
  }
  // Projects get their own matcher, so a project key never meets an asset key.
  std::shared_ptr<ProjectStateSlice> matchProject(std::optional<DiskItem> disk, std::optional<CDProjectReadOnly> row,
                                                  std::optional<Api::Projects::Models::Project> api) {
    return projects.match(std::make_shared<ProjectStateSlice>(context, disk, row, api));
  }

  const SliceContext context = sliceContext();
  SliceMatcher<AssetStateSlice> assets;
  SliceMatcher<ProjectStateSlice> projects;

 private:
  std::int64_t rowIds_ = 0;
};

// All three records are offered one at a time, and the result is compared with the row's slice
// each time.
TEST_F(SliceMatcherTest, TheThreeRecordsOfAnUnchangedScrapEndInOneSlice) {
  const auto row = assetRow("11", "a.txt", "a1");
  const auto bySlice = matchAsset(std::nullopt, row, std::nullopt);
  // The server record joins through the asset id, the file through its file number.
  EXPECT_EQ(matchAsset(std::nullopt, std::nullopt, test::serverAsset("a1", "a.txt")), bySlice);
  EXPECT_EQ(matchAsset(diskFile("a.txt", "11"), std::nullopt, std::nullopt), bySlice);

  ASSERT_EQ(assets.slices().size(), 1u);
  // Each source being filled shows that one slice holds the row, the server record and the file.
  EXPECT_TRUE(bySlice->disk && bySlice->cd && bySlice->api);
  // A null diff means the slice has nothing to sync.
  EXPECT_EQ(bySlice->diff(), nullptr);
}

TEST_F(SliceMatcherTest, AFolderRenamedOnDiskPairsByFileNumbersAndItsFilesByPrefixedFileNumbers) {
  // Last synced as "Album"; the folder (file number 100) is now called "Record".
  const auto project = matchProject(std::nullopt, projectRow("100", "Album", "p1"), std::nullopt);
  // The row's key is "100:11": the project's file number prefixes the file's, so a new folder name
  // does not change it.
  const auto file = matchAsset(std::nullopt, assetRow("11", "mix/a.txt", "a1", "p1"), std::nullopt, project);
  EXPECT_EQ(matchProject(std::nullopt, std::nullopt, test::serverProject("p1", "Album")), project);
  EXPECT_EQ(matchAsset(std::nullopt, std::nullopt, test::serverAsset("a1", "mix/a.txt"), project), file);
  // The folder pairs with the project row through file number 100, though its name is now
  // "Record".
  EXPECT_EQ(matchProject(diskFolder("Record", "100"), std::nullopt, std::nullopt), project);
  // The file's key is again "100:11" through the same parent, so it pairs with the row despite the
  // new folder path.
  EXPECT_EQ(matchAsset(diskFile("Record/mix/a.txt", "11"), std::nullopt, std::nullopt, project), file);

  EXPECT_EQ(projects.slices().size(), 1u);
  EXPECT_EQ(assets.slices().size(), 1u);
  EXPECT_NE(std::dynamic_pointer_cast<LocalProjectRenamed>(project->diff()), nullptr);
  EXPECT_EQ(file->diff(), nullptr) << "the file's path inside its project did not change";
}

// The file number changed from 11 to 12, so only the path "a.txt" can pair the file with the row.
TEST_F(SliceMatcherTest, AFileReplacedUnderTheSameNamePairsByItsPath) {
  const auto slice = matchAsset(std::nullopt, assetRow("11", "a.txt", "a1"), std::nullopt);
  EXPECT_EQ(matchAsset(diskFile("a.txt", "12"), std::nullopt, std::nullopt), slice);
  EXPECT_EQ(assets.slices().size(), 1u);
}

TEST_F(SliceMatcherTest, AFolderDeletedAndMadeAgainUnderTheSameNamePairsByItsName) {
  const auto slice = matchProject(std::nullopt, projectRow("100", "Album", "p1"), std::nullopt);
  // The file number changed from 100 to 200, so only the folder name can pair it.
  EXPECT_EQ(matchProject(diskFolder("Album", "200"), std::nullopt, std::nullopt), slice);
  EXPECT_EQ(projects.slices().size(), 1u);
}

TEST_F(SliceMatcherTest, AScrapMovedIntoAProjectFormsASliceOfItsOwn) {
  const auto scrap = matchAsset(std::nullopt, assetRow("11", "a.txt", "a1"), std::nullopt);
  matchAsset(std::nullopt, std::nullopt, test::serverAsset("a1", "a.txt"));
  const auto project = matchProject(std::nullopt, projectRow("100", "Album", "p1"), std::nullopt);
  matchProject(std::nullopt, std::nullopt, test::serverProject("p1", "Album"));
  matchProject(diskFolder("Album", "100"), std::nullopt, std::nullopt);

  // Same file number, but every key of the moved file is qualified by its project now.
  const auto moved = matchAsset(diskFile("Album/a.txt", "11"), std::nullopt, std::nullopt, project);

  // The scrap's key is "11" but the moved file's is "100:11", so no index leads the moved file to
  // the scrap's slice.
  EXPECT_NE(moved, scrap);
  EXPECT_EQ(assets.slices().size(), 2u);
  // Without its file, the scrap's slice reads as a deletion; the moved file, alone in its slice,
  // reads as a creation.
  EXPECT_NE(std::dynamic_pointer_cast<LocalFileDeleted>(scrap->diff()), nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<LocalFileCreated>(moved->diff()), nullptr);
}

// Whichever file comes first takes the row's slice; the second is then refused because that slice
// already holds a file, and it forms a slice of its own.
TEST_F(SliceMatcherTest, ARenameAToBBesideANewAGoesToWhicheverFileIsListedFirst) {
  // a.txt (file number 11) was renamed to b.txt, and a new a.txt (12) was made.
  struct Order {
    const char* name;
    std::vector<DiskItem> listing;
    const char* pairedWithRow;
    const char* onItsOwn;
  };
  const std::vector<Order> orders = {
      {"b first: it takes the row by file number", {diskFile("b.txt", "11"), diskFile("a.txt", "12")}, "b.txt",
       "a.txt"},
      {"a first: it takes the row by path", {diskFile("a.txt", "12"), diskFile("b.txt", "11")}, "a.txt", "b.txt"},
  };
  for (const auto& order : orders) {
    SCOPED_TRACE(order.name);
    // A fresh matcher for each order keeps the two runs from seeing each other's slices.
    SliceMatcher<AssetStateSlice> matcher;
    const auto rowSlice =
        matcher.match(std::make_shared<AssetStateSlice>(context, std::nullopt, assetRow("11", "a.txt", "a1"),
                                                        std::nullopt, nullptr));
    std::vector<std::shared_ptr<AssetStateSlice>> matched;
    for (const auto& item : order.listing) {
      matched.push_back(
          matcher.match(std::make_shared<AssetStateSlice>(context, item, std::nullopt, std::nullopt, nullptr)));
    }
    ASSERT_EQ(matcher.slices().size(), 2u);
    ASSERT_TRUE(rowSlice->disk);
    EXPECT_EQ(rowSlice->disk->rootRelativePath(), order.pairedWithRow);
    // The row's slice was matched first into an empty matcher, so it sits at index 0, and the file
    // left on its own sits at index 1.
    const auto& own = matcher.slices()[1];
    EXPECT_FALSE(own->cd);
    EXPECT_EQ(own->disk->rootRelativePath(), order.onItsOwn);
  }
}

TEST_F(SliceMatcherTest, ASliceNeverTakesTwoRecordsOfOneSourceAndTheIndexKeepsTheLastRegistered) {
  const auto first = matchAsset(std::nullopt, assetRow("11", "a.txt", "a1"), std::nullopt);
  // The first slice already holds a row, so the second row forms its own slice and takes over key
  // "11" in the index.
  const auto second = matchAsset(std::nullopt, assetRow("11", "b.txt", "a2"), std::nullopt);
  EXPECT_NE(first, second);
  // The index keeps only the last registration, so "11" now leads to the second row.
  EXPECT_EQ(assets.systemIdIndex().at("11"), second);

  // A file with that number is offered to the last row only.
  EXPECT_EQ(matchAsset(diskFile("c.txt", "11"), std::nullopt, std::nullopt), second);
  // A second server record with a taken id stands on its own.
  const auto server = matchAsset(std::nullopt, std::nullopt, test::serverAsset("a1", "a.txt"));
  // The server id "a1" leads to the first row's slice, which has no server record yet, so the
  // record joins it.
  EXPECT_EQ(server, first);
  const auto again = matchAsset(std::nullopt, std::nullopt, test::serverAsset("a1", "a.txt"));
  // The first slice now holds a server record, so a second one with the same id cannot join and
  // adds a third slice.
  EXPECT_NE(again, first);
  EXPECT_EQ(assets.slices().size(), 3u);
}

TEST_F(SliceMatcherTest, AMergedSliceIsFoundUnderItsOldKeysAndItsNewOnes) {
  const auto slice = matchAsset(std::nullopt, assetRow("11", "a.txt", "a1"), std::nullopt);
  // The file pairs through its number; its path "b.txt" is then registered for the slice, and the
  // row's path stays registered too.
  matchAsset(diskFile("b.txt", "11"), std::nullopt, std::nullopt);
  EXPECT_EQ(assets.rootRelativePathIndex().at("a.txt"), slice);
  EXPECT_EQ(assets.rootRelativePathIndex().at("b.txt"), slice);
}

// One row of the keys table: a slice's own records, its parent project's records, and the keys it
// must give.
struct KeysCase {
  const char* name;
  std::optional<DiskItem> disk;
  std::optional<CDAssetReadOnly> row;
  std::optional<Api::Assets::Models::Asset> api;
  // The parent's records; no parent at all when all three are none.
  std::optional<DiskItem> parentDisk;
  std::optional<CDProjectReadOnly> parentRow;
  std::optional<Api::Projects::Models::Project> parentApi;
  // A fourth value appears only in cases with a server record and no disk or row path; it is the
  // path a download would make.
  MatchingKeys expected;
};

// Under a project, the file number is prefixed with the project's file number and the server id
// with the project id, while the path gains the project's folder; without these from the project,
// the keys stay unqualified or the path is missing.
TEST_F(SliceMatcherTest, AFilesKeysAreQualifiedByTheRecordsOfItsProject) {
  const std::vector<KeysCase> cases = {
      {"scrap on disk", diskFile("a.txt", "11"), std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
       {"11", "a.txt", std::nullopt}},
      {"scrap row", std::nullopt, assetRow("11", "a.txt", "a1"), std::nullopt, std::nullopt, std::nullopt,
       std::nullopt, {"11", "a.txt", "a1"}},
      {"scrap on the server", std::nullopt, std::nullopt, test::serverAsset("a1", "a.txt"), std::nullopt,
       std::nullopt, std::nullopt, {std::nullopt, std::nullopt, "a1", "a.txt"}},
      {"scrap on disk under a decomposed name", diskFile("Caf" + kDecomposedE + ".txt", "11"), std::nullopt,
       std::nullopt, std::nullopt, std::nullopt, std::nullopt, {"11", "Caf" + kComposedE + ".txt", std::nullopt}},
      {"asset on disk", diskFile("Album/x/a.txt", "11"), std::nullopt, std::nullopt, diskFolder("Album", "100"),
       std::nullopt, std::nullopt, {"100:11", "Album/x/a.txt", std::nullopt}},
      {"asset row", std::nullopt, assetRow("11", "x/a.txt", "a1", "p1"), std::nullopt, std::nullopt,
       projectRow("100", "Album", "p1"), std::nullopt, {"100:11", "Album/x/a.txt", "p1:a1"}},
      {"asset row whose project row has no file number, folder or id", std::nullopt,
       assetRow("11", "x/a.txt", "a1", "p1"), std::nullopt, std::nullopt,
       projectRow(std::nullopt, std::nullopt, std::nullopt), std::nullopt, {"11", std::nullopt, "a1"}},
      {"asset row without file number, path or id", std::nullopt, assetRow(std::nullopt, std::nullopt, std::nullopt),
       std::nullopt, std::nullopt, projectRow("100", "Album", "p1"), std::nullopt,
       {std::nullopt, std::nullopt, std::nullopt}},
      {"asset on the server", std::nullopt, std::nullopt, test::serverAsset("a1", "a.txt"), std::nullopt,
       std::nullopt, test::serverProject("p1", "Album"), {std::nullopt, std::nullopt, "p1:a1", "Album/a.txt"}},
      {"asset on the server of a project whose name is no folder name", std::nullopt, std::nullopt,
       test::serverAsset("a1", "a.txt"), std::nullopt, std::nullopt, test::serverProject("p1", "Live: 1/2"),
       {std::nullopt, std::nullopt, "p1:a1", "Live  1:2/a.txt"}},
      {"asset on the server of a project with a row", std::nullopt, std::nullopt, test::serverAsset("a1", "a.txt"),
       std::nullopt, projectRow("100", "Album copy", "p1"), test::serverProject("p1", "Album"),
       {std::nullopt, std::nullopt, "p1:a1", "Album copy/a.txt"}},
      {"asset on the server whose project row has no folder", std::nullopt, std::nullopt,
       test::serverAsset("a1", "a.txt"), std::nullopt, projectRow("100", std::nullopt, "p1"), std::nullopt,
       {std::nullopt, std::nullopt, "a1", std::nullopt}},
      {"disk wins over row, server over row", diskFile("Album/b.txt", "12"), assetRow("11", "a.txt", "a1"),
       test::serverAsset("a2", "a.txt"), diskFolder("Album", "100"), projectRow("100", "Album", "p1"),
       test::serverProject("p2", "Album"), {"100:12", "Album/b.txt", "p2:a2"}},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    std::shared_ptr<ProjectStateSlice> parent;
    // With no parent records the asset is a scrap, so its keys take no prefix.
    if (testCase.parentDisk || testCase.parentRow || testCase.parentApi) {
      parent = std::make_shared<ProjectStateSlice>(context, testCase.parentDisk, testCase.parentRow,
                                                   testCase.parentApi);
    }
    // The slice is built directly, not matched, so only its keys are checked and no matcher state
    // takes part.
    const AssetStateSlice slice(context, testCase.disk, testCase.row, testCase.api, parent);
    EXPECT_EQ(slice.matchingKeys(), testCase.expected);
  }
}

TEST_F(SliceMatcherTest, AProjectsKeysPreferTheFolderAndTheServerRecordOverTheRow) {
  const ProjectStateSlice rowOnly(context, std::nullopt, projectRow("100", "Album", "p1"), std::nullopt);
  EXPECT_EQ(rowOnly.matchingKeys(), (MatchingKeys{"100", "Album", "p1"}));
  const ProjectStateSlice all(context, diskFolder("Record", "200"), projectRow("100", "Album", "p1"),
                              test::serverProject("p2", "Album"));
  // Each key comes from the disk folder or the server record ahead of the row: 200 and "Record"
  // from the folder, "p2" from the server.
  EXPECT_EQ(all.matchingKeys(), (MatchingKeys{"200", "Record", "p2"}));
  // Only on the server: the folder a download would make, registered for a folder found there later.
  const ProjectStateSlice serverOnly(context, std::nullopt, std::nullopt, test::serverProject("p3", "Live: 1/2"));
  // The folder name is derived from the server name ("Live: 1/2" becomes "Live  1:2"), and no file
  // number or disk path is given.
  EXPECT_EQ(serverOnly.matchingKeys(), (MatchingKeys{std::nullopt, std::nullopt, "p3", "Live  1:2"}));
}

}  // namespace
}  // namespace tessary
