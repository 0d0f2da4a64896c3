// Transfers cut short at their last step, through the app's sync pass against a real folder, store
// and devservice: an upload the server took whose answer never arrived (after a kill the row has no
// server id; after a broken answer there is no row, or for a new version the row's old version),
// and a download whose file arrived before its row was completed (no file number).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "api/assets.h"
#include "api/project_assets.h"
#include "tests/sync/real_pass_fixture.h"

namespace tessary::test {
namespace {

using ::testing::IsEmpty;
using ::testing::SizeIs;

class InterruptedTransfersTest : public RealPassFixture {
 protected:
  // What an upload of `name` left when it was cut short after the server took the file: the file,
  // its row "Uploading" without a server id, and the server's asset.
  std::filesystem::path uploadTakenButUnanswered(const std::string& name, const std::string& content) {
    const auto file = diskFileAt(name, content);
    cd->createAsset([&](store::CDAsset& row) {
      row.apiFilePath = name;
      row.systemFileId = fileNumberOf(file);
      row.syncStatus = "Uploading";
    });
    seedServerAsset("", name, content);
    service.clearRequests();
    return file;
  }
};

TEST_F(InterruptedTransfersTest, TheServersAssetIsTakenOverWithoutASecondUploadOrACopy) {
  const auto file = uploadTakenButUnanswered("a.txt", "uploaded once");

  runPass();
  runPass();

  EXPECT_THAT(requestsWith("POST"), IsEmpty()) << "the file was uploaded a second time";
  EXPECT_FALSE(std::filesystem::exists(syncDirectory / "a copy.txt")) << "the asset came down as a copy";
  EXPECT_EQ(readFile(file), "uploaded once");
  EXPECT_THAT(cd->loadScraps(), SizeIs(1));
}

TEST_F(InterruptedTransfersTest, AFileDeletedSinceComesBackFromTheServerWithoutADialog) {
  const auto file = uploadTakenButUnanswered("a.txt", "uploaded once");
  std::filesystem::remove(file);

  runPass();
  runPass();

  EXPECT_THAT(requestsWith("POST"), IsEmpty());
  EXPECT_THAT(requestsWith("DELETE"), IsEmpty());
  EXPECT_EQ(readFile(file), "uploaded once");
  EXPECT_FALSE(std::filesystem::exists(syncDirectory / "a copy.txt"));
  EXPECT_THAT(cd->loadScraps(), SizeIs(1));
}

TEST_F(InterruptedTransfersTest, AnUploadWhoseAnswerBrokeOffShowsSyncedOnceTheNextPassTakesTheAssetOver) {
  const auto file = diskFileAt("a.txt", "uploaded once");
  service.cutAnswers({"POST", "/v0.1/assets"}, 10);
  runPass();
  ASSERT_EQ(statusOf(file), "FailedWithApiError");
  ASSERT_THAT(cd->loadScraps(), IsEmpty()) << "the failed upload keeps no row";
  service.clearFaults();
  service.clearRequests();

  runPass();

  EXPECT_THAT(requestsWith("POST"), IsEmpty()) << "the file was uploaded a second time";
  const auto rows = cd->loadScraps();
  ASSERT_THAT(rows, SizeIs(1));
  EXPECT_EQ(rows[0].syncStatus, "Synced");
  EXPECT_EQ(statusOf(file), "Synced") << "the badge keeps the failure of an upload that is done";
}

// The service takes an upload and the connection it went over (one the pass's list requests left
// open) breaks before any byte of the answer, while the app runs on: the upload crossed the wire
// once, and the next pass completes the row from what the service holds, without sending the file
// again, making a copy or renaming anything.
TEST_F(InterruptedTransfersTest, AnUploadWhoseAnswerWasLostIsTakenOnceAndTheNextPassCompletesItsRow) {
  struct Case {
    std::string name;
    bool inProject;
    bool newVersion;
  };
  const std::vector<Case> cases = {
      {"a new project file", true, false},
      {"a new scrap", false, false},
      {"a project file's new version", true, true},
      {"a scrap's new version", false, true},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ++round;
    const std::string projectId = "p" + std::to_string(round);
    const std::string folder = "Album " + std::to_string(round);
    std::optional<store::CDProjectReadOnly> project;
    if (c.inProject) project = syncedProject(projectId, folder);
    const std::string name = "k" + std::to_string(round) + ".bin";
    const std::string place = c.inProject ? folder + "/" : "";
    const auto file = syncDirectory / (place + name);
    if (c.newVersion) {
      syncedFile(project ? &*project : nullptr, name, "first");
      writeFile(file, "taken once");
      setModificationTime(file, clock.now() + std::chrono::minutes(1));
    } else {
      diskFileAt(place + name, "taken once");
    }
    service.clearRequests();
    service.dropAnswers({"POST", c.inProject ? "/v0.1/projects/" + projectId + "/assets*" : "/v0.1/assets*"});

    runPass();
    EXPECT_THAT(requestsWith("POST"), SizeIs(1)) << "the upload was sent again";
    EXPECT_EQ(statusOf(file), "FailedWithApiError");
    service.clearFaults();
    service.clearRequests();

    runPass();
    runPass();

    EXPECT_THAT(requestsWith("POST"), IsEmpty()) << "the file was uploaded again";
    EXPECT_THAT(requestsWith("PUT"), IsEmpty()) << "the server's asset was renamed";
    const auto assets = c.inProject ? Api::ProjectAssets::list(*api, projectId).assets : Api::Assets::list(*api).assets;
    std::vector<Api::Assets::Models::Asset> atPlace;
    for (const auto& asset : assets) {
      if (asset.filepath.starts_with("k" + std::to_string(round))) atPlace.push_back(asset);
    }
    ASSERT_THAT(atPlace, SizeIs(1)) << "a second asset, or one under a copy name";
    const auto& asset = atPlace[0];
    EXPECT_EQ(asset.filepath, name);
    EXPECT_EQ(asset.currentVersion, c.newVersion ? 2 : 1) << "a second version";
    EXPECT_EQ(service.assetContent(asset.assetId), "taken once");

    const auto rows = c.inProject ? cd->loadProjectAssets(projectId) : cd->loadScraps();
    std::vector<store::CDAssetReadOnly> rowsAtPlace;
    for (const auto& row : rows) {
      if (row.apiFilePath && row.apiFilePath->starts_with("k" + std::to_string(round))) rowsAtPlace.push_back(row);
    }
    ASSERT_THAT(rowsAtPlace, SizeIs(1));
    const auto& row = rowsAtPlace[0];
    EXPECT_EQ(row.apiFilePath, name);
    EXPECT_EQ(row.apiAssetId, asset.assetId);
    EXPECT_EQ(row.apiCurrentVersion, asset.currentVersion);
    EXPECT_EQ(row.apiOriginalHash, asset.originalHash);
    EXPECT_EQ(row.systemFileId, fileNumberOf(file));
    EXPECT_EQ(row.syncStatus, "Synced");
    EXPECT_EQ(statusOf(file), "Synced");
    EXPECT_EQ(readFile(file), "taken once");
    const std::vector<std::filesystem::path> onDisk(std::filesystem::directory_iterator(file.parent_path()), {});
    EXPECT_THAT(onDisk, ::testing::Contains(file));
    EXPECT_FALSE(std::filesystem::exists(file.parent_path() / ("k" + std::to_string(round) + " copy.bin")));
  }
}

// The server took the new version but its answer was lost, and the user edits the file again
// before the next pass: the server's version is not the file's content, so the edit goes up.
TEST_F(InterruptedTransfersTest, AnEditMadeAfterALostVersionAnswerIsStillSent) {
  const auto project = syncedProject("p1", "Album");
  const auto row = syncedFile(&project, "k.bin", "first");
  const auto file = syncDirectory / "Album/k.bin";
  writeFile(file, "taken once");
  setModificationTime(file, clock.now() + std::chrono::minutes(1));
  service.dropAnswers({"POST", "/v0.1/projects/p1/assets*"});
  runPass();
  service.clearFaults();
  ASSERT_EQ(service.findAsset(*row.apiAssetId)->at("currentVersion"), 2);
  writeFile(file, "edited again");
  setModificationTime(file, clock.now() + std::chrono::minutes(2));
  service.clearRequests();

  runPass();

  EXPECT_THAT(requestsWith("POST"), SizeIs(1));
  EXPECT_EQ(service.assetContent(*row.apiAssetId), "edited again");
  const auto rows = cd->loadProjectAssets("p1");
  ASSERT_THAT(rows, SizeIs(1));
  EXPECT_EQ(rows[0].apiCurrentVersion, 3);
  EXPECT_EQ(rows[0].apiOriginalHash, service.findAsset(*row.apiAssetId)->at("originalHash").get<std::string>());
  EXPECT_EQ(rows[0].syncStatus, "Synced");
}

TEST_F(InterruptedTransfersTest, ADownloadWhoseFileArrivedGetsItsRowCompleted) {
  const auto asset = seedServerAsset("", "a.txt", "downloaded");
  const auto file = diskFileAt("a.txt", "downloaded");
  // What the download left: the row "Syncing" without a file number or last sync.
  cd->createAsset([&](store::CDAsset& row) {
    row.apiAssetId = asset.assetId;
    row.apiCurrentVersion = asset.currentVersion;
    row.apiFilePath = "a.txt";
    row.apiOriginalHash = asset.originalHash;
    row.syncStatus = "Syncing";
  });
  service.clearRequests();

  runPass();

  const auto rows = cd->loadScraps();
  ASSERT_THAT(rows, SizeIs(1));
  EXPECT_EQ(rows[0].systemFileId, fileNumberOf(file)) << "a later deletion would be taken for a cut download";
  EXPECT_EQ(rows[0].syncStatus, "Synced");
  EXPECT_TRUE(rows[0].lastSyncDate);
  EXPECT_THAT(requestsWith("POST"), IsEmpty());
  EXPECT_EQ(readFile(file), "downloaded");
}

}  // namespace
}  // namespace tessary::test
