// A server asset downloaded into the sync folder by the real change: the real pass's detection, a
// real sync folder, the real store and the devservice as the server.
#include "sync/changes/server_file_created.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/safe_relative_path.h"
#include "platform/http/curl_http_client.h"
#include "platform/http/transport_error.h"
#include "store/cd_asset.h"
#include "store/cd_project.h"
#include "sync/diff_error.h"
#include "sync/detection/existing_project.h"
#include "sync/sync_date.h"
#include "tests/sync/download_fixture.h"

namespace tessary::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Checks that a server asset this device does not have yet ends up in the sync folder with a
// matching store row, driven either by a whole pass or by a ServerFileCreated change built
// directly. The fixture's changeFor builds the change the way detection would, and the tests run
// it through the fixture's helpers, then read back the disk, the store rows, the requests the
// devservice saw, the analytics events and the captured log lines. The cases cover free names,
// colons, names already in use, cut downloads, transfer-slot release, rows left by an earlier cut
// download, hostile or symlinked paths, a file made while the download runs, and failures before
// any bytes move.
class ServerFileCreatedTest : public DownloadFixture {
 protected:
  // The change as detection makes it for `asset`, of the project row `project` or a scrap.
  std::shared_ptr<ServerFileCreated> changeFor(const Api::Assets::Models::Asset& asset,
                                               const std::optional<store::CDProjectReadOnly>& project = std::nullopt,
                                               std::optional<store::CDAssetReadOnly> staleRow = std::nullopt) {
    // A project row is wrapped in an ExistingProject; without one the change gets nullptr, which
    // these tests use for scraps. The priority is always assets, and staleRow is handed on
    // unchanged; no test in this file passes one.
    return std::make_shared<ServerFileCreated>(
        cd, asset, project ? std::make_shared<ExistingProject>(*project) : nullptr, ResolutionPriority::assets,
        std::move(staleRow), changeServices());
  }
};

// Two assets in one pass: one with an empty project id (a scrap, placed at the top of the sync
// folder) and one in project p-1 with a subfolder in its path.
TEST_F(ServerFileCreatedTest, APassDownloadsNewScrapsAndNestedProjectAssetsWithTheirRows) {
  const auto project = syncedProject("p-1", "Album");
  const auto scrap = seedServerAsset("", "a.txt", "scrap bytes");
  const auto nested = seedServerAsset("p-1", "sub/c.txt", "nested bytes");
  // Moving the clock after seeding means the lastSyncDate check below can only pass if the row was
  // stamped when the download happened.
  clock.advance(std::chrono::minutes(5));
  // Clearing the log here leaves changeRequests with only what the pass itself sent.
  service.clearRequests();

  EXPECT_THAT(runPass(), IsEmpty());

  EXPECT_THAT(changeRequests(), IsEmpty()) << "names that are free need no rename";
  // Each entry pairs an asset with the file, content, row fields and analytics event it should
  // produce, so the loop below checks the scrap and the project asset the same way.
  const struct {
    Api::Assets::Models::Asset asset;
    std::optional<std::string> projectId;
    std::filesystem::path file;
    std::string content;
    std::string event;
  } cases[] = {
      {scrap, std::nullopt, syncDirectory / "a.txt", "scrap bytes", "Downloaded scrap"},
      {nested, "p-1", syncDirectory / "Album/sub/c.txt", "nested bytes", "Downloaded project asset"},
  };
  for (const auto& expected : cases) {
    SCOPED_TRACE(expected.asset.filepath);
    EXPECT_EQ(readFile(expected.file), expected.content);
    const auto row = rowOf(expected.asset.assetId, expected.projectId);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->apiFilePath, expected.asset.filepath);
    EXPECT_EQ(row->apiProjectId, expected.projectId);
    EXPECT_EQ(row->apiCurrentVersion, expected.asset.currentVersion);
    EXPECT_EQ(row->apiOriginalHash, expected.asset.originalHash);
    EXPECT_EQ(row->apiTags, "");
    EXPECT_EQ(row->syncStatus, "Synced");
    // The row's file number must match the file that was just written, which is what ties the row
    // to this file on disk.
    EXPECT_EQ(row->systemFileId, fileNumberOf(expected.file));
    EXPECT_EQ(row->lastSyncDate, formatSyncDate(clock.now()));
    EXPECT_EQ(statusOf(expected.file), "Synced");
    // A scrap is logged with a JSON null projectId, so the event carries a null and not an empty
    // string.
    const nlohmann::json projectId = expected.projectId ? nlohmann::json(*expected.projectId) : nlohmann::json();
    EXPECT_THAT(analytics.events(),
                testing::Contains(RecordingAnalytics::Event{
                    expected.event,
                    {{"projectId", projectId}, {"assetId", expected.asset.assetId}, {"version", 1}}}));
  }
  // Only the store's "core data" lines below the minimum log level are counted: two downloads
  // should give exactly two row updates.
  const auto storeLines = capture.belowMinimum().texts("core data");
  EXPECT_EQ(std::count(storeLines.begin(), storeLines.end(), "Updating asset in database"), 2)
      << "one before each row update after a download";
  // Neither download may leave temporary files behind.
  EXPECT_THAT(downloadLeftovers(), IsEmpty());
  EXPECT_THAT(detectChanges(), IsEmpty()) << "the next pass finds nothing left to do";
}

TEST_F(ServerFileCreatedTest, AColonIsReplacedOnTheServerAndOnDisk) {
  const auto project = syncedProject("p-1", "Album");
  const auto asset = seedServerAsset("p-1", "take:1.wav", "take");
  service.clearRequests();

  EXPECT_THAT(runPass(), IsEmpty());

  // The colon is swapped for a space, "take:1.wav" becomes "take 1.wav", and the new name is sent
  // to the server with a single PUT.
  EXPECT_THAT(changeRequests(),
              ElementsAre("PUT /v0.1/projects/p-1/assets/" + asset.assetId + R"( {"filepath":"take 1.wav"})"));
  // The server record, the file on disk and the row all have to agree on the new name.
  EXPECT_EQ((*service.findAsset(asset.assetId))["filepath"], "take 1.wav");
  EXPECT_EQ(readFile(syncDirectory / "Album/take 1.wav"), "take");
  EXPECT_EQ(rowOf(asset.assetId, "p-1")->apiFilePath, "take 1.wav");
  EXPECT_THAT(detectChanges(), IsEmpty());
}

TEST_F(ServerFileCreatedTest, ANameTakenByARowOrByAnUntrackedFileGetsACopyNameAndTheLocalFileStays) {
  const struct {
    std::string name;
    bool takenByRow;
  } cases[] = {{"taken by a row", true}, {"taken by an untracked file", false}};
  // Each round uses its own project (p-1 with "Album 1", then p-2 with "Album 2"), so the file
  // from the first round cannot affect the second.
  int round = 0;
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    const std::string projectId = "p-" + std::to_string(++round);
    const std::string folderName = "Album " + std::to_string(round);
    const auto project = syncedProject(projectId, folderName);
    const auto local = syncDirectory / folderName / "a.txt";
    if (testCase.takenByRow) {
      syncedFile(&project, "a.txt", "synced bytes\n");
    } else {
      // The length 18 is given explicitly so the string keeps the bytes after the embedded NUL
      // ("untracked " is 10, the NUL 1, " bytes\n" 7). The byte-for-byte check then also covers
      // binary content.
      writeFile(local, std::string("untracked \0 bytes\n", 18));
    }
    const std::string before = readFile(local);
    // Another asset of the same name, as the server may hold one.
    const auto asset = seedServerAsset(projectId, "a.txt", "server bytes");
    service.clearRequests();

    EXPECT_TRUE(carryOut(*changeFor(asset, project)));

    EXPECT_EQ(readFile(local), before) << "the local file survives byte for byte";
    // The incoming file is named by putting " copy" before the extension, so "a.txt" becomes "a
    // copy.txt".
    EXPECT_EQ(readFile(syncDirectory / folderName / "a copy.txt"), "server bytes");
    // The copy name is sent to the server so the asset's filepath matches the file on disk.
    EXPECT_THAT(changeRequests(), ElementsAre("PUT /v0.1/projects/" + projectId + "/assets/" + asset.assetId +
                                              R"( {"filepath":"a copy.txt"})"));
    EXPECT_EQ(rowOf(asset.assetId, projectId)->apiFilePath, "a copy.txt");
  }
}

TEST_F(ServerFileCreatedTest, ADownloadCutMidBodyLeavesNoFileNoRowAndNoTemporaryFolderAndShowsTheFailure) {
  const auto asset = seedServerAsset("", "a.txt", std::string(64 * 1024, 'x'));
  // Each file GET is cut after 1000 bytes of a 64 KiB body, so the transfer fails partway through
  // the body.
  service.cutAnswers({"GET", "/files/*"}, 1000);

  const auto change = changeFor(asset);
  EXPECT_TRUE(failsWith<platform::http::TransportError>(*change));

  EXPECT_FALSE(std::filesystem::exists(syncDirectory / "a.txt"));
  EXPECT_THAT(rowsOf(), IsEmpty());
  EXPECT_THAT(downloadLeftovers(), IsEmpty());
  // Even with no file on disk, the status lookup for that path reports the failure.
  EXPECT_EQ(statusOf(syncDirectory / "a.txt"), "FailedWithApiError") << "the missing file shows why";

  // With the faults cleared, the next pass sees the asset as new again, because the failed attempt
  // left no row, and this time the download completes.
  service.clearFaults();
  EXPECT_THAT(runPass(), IsEmpty());
  EXPECT_EQ(readFile(syncDirectory / "a.txt"), std::string(64 * 1024, 'x'));
  EXPECT_EQ(rowsOf().size(), 1u);
  EXPECT_EQ(statusOf(syncDirectory / "a.txt"), "Synced");
}

// Beside other transfers, the download hands its transfer slot on once the bytes are here, before
// its file is flushed and put in place; one whose transfer failed keeps it to the end.
TEST_F(ServerFileCreatedTest, ADownloadGivesItsTransferSlotBackOnceItsBytesArrive) {
  // Two rounds, complete and then cut, each with its own file name so the first round's file does
  // not affect the second.
  for (const bool cut : {false, true}) {
    SCOPED_TRACE(cut ? "cut mid body" : "complete");
    const std::string name = cut ? "cut.txt" : "complete.txt";
    const auto asset = seedServerAsset("", name, std::string(64 * 1024, 'x'));
    if (cut) service.cutAnswers({"GET", "/files/*"}, 1000);
    // A pool of one slot, taken before the change starts, so the test can see afterwards whether
    // the change gave it back.
    TransferSlots slots(1);
    TransferSlots::Slot slot = slots.take(0);

    const auto change = changeFor(asset);
    try {
      change->resolveHolding(slot);
      EXPECT_FALSE(cut) << "no error";
    } catch (const platform::http::TransportError&) {
      EXPECT_TRUE(cut) << "an error";
    }

    // After a complete download the slot has been released; after a failed transfer it is still
    // held.
    EXPECT_EQ(slot.held(), cut);
    EXPECT_EQ(std::filesystem::exists(syncDirectory / name), !cut);
    // Clearing the faults after the cut round keeps them from affecting later tests on the same
    // service.
    service.clearFaults();
  }
}

TEST_F(ServerFileCreatedTest, ARowLeftByAnInterruptedDownloadIsDownloadedAgainUnderItsName) {
  const auto asset = seedServerAsset("", "a.txt", "bytes");
  // The download was cut short after the row was written: it has no file number.
  const auto stale = cd->createAsset([&](store::CDAsset& row) {
    row.apiFilePath = "a.txt";
    row.apiAssetId = asset.assetId;
    row.apiCurrentVersion = asset.currentVersion;
    row.apiOriginalHash = asset.originalHash;
    row.syncStatus = "Syncing";
  });
  service.clearRequests();

  const auto changes = detectChanges();
  ASSERT_EQ(changes.size(), 1u);
  // Detection turns this row into a new download and not into some other kind of change; if it
  // doesn't, the message shows what was found instead.
  ASSERT_NE(std::dynamic_pointer_cast<ServerFileCreated>(changes[0]), nullptr) << changes[0]->logDescription();
  EXPECT_TRUE(carryOut(*changes[0]));

  // No rename request: the only row holding "a.txt" is the one for this same asset.
  EXPECT_THAT(changeRequests(), IsEmpty()) << "its own stale row does not take the name";
  EXPECT_EQ(readFile(syncDirectory / "a.txt"), "bytes");
  const auto rows = rowsOf();
  ASSERT_EQ(rows.size(), 1u);
  // The existing row is filled in (same managedObjectId); no second row is created.
  EXPECT_EQ(rows[0].managedObjectId, stale.managedObjectId);
  EXPECT_EQ(rows[0].systemFileId, fileNumberOf(syncDirectory / "a.txt"));
  EXPECT_EQ(rows[0].syncStatus, "Synced");
}

TEST_F(ServerFileCreatedTest, HostilePathsWriteNothingOutsideAndFailOnlyTheirOwnChange) {
  const auto project = syncedProject("p-1", "Album");
  const auto outside = folder.path() / "outside.txt";
  const struct {
    std::string name;
    std::string projectId;
    std::string filepath;
  } cases[] = {
      {"scrap climbing up", "", "../outside.txt"},
      {"absolute scrap", "", outside.string()},
      {"scrap in a folder", "", "d/outside.txt"},
      {"scrap named dot", "", "."},
      {"asset climbing up", "p-1", "../../outside.txt"},
      {"asset climbing up midway", "p-1", "a/../../outside.txt"},
      {"absolute asset", "p-1", outside.string()},
      {"asset named dot", "p-1", "."},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    const auto asset = seedServerAsset(testCase.projectId, testCase.filepath, "hostile");
    service.clearRequests();
    // Scraps are built without a project, and project assets with the synced "Album" row.
    const auto change = changeFor(asset, testCase.projectId.empty() ? std::nullopt : std::optional(project));
    EXPECT_TRUE(failsWith<Api::UnsafePathError>(*change));
    EXPECT_THAT(changeRequests(), IsEmpty());
    // No store row may exist for a rejected asset.
    EXPECT_FALSE(rowOf(asset.assetId, testCase.projectId.empty() ? std::nullopt : std::optional(testCase.projectId)));
  }
  // A good file beside them still arrives in the same pass.
  const auto good = seedServerAsset("p-1", "good.txt", "good");
  // The hostile assets are still on the server during this pass, yet the good one downloads
  // anyway.
  runPass();
  EXPECT_EQ(readFile(syncDirectory / "Album/good.txt"), "good");
  EXPECT_FALSE(std::filesystem::exists(outside));
  EXPECT_FALSE(std::filesystem::exists(syncDirectory / "outside.txt"));
  EXPECT_FALSE(std::filesystem::exists(syncDirectory / "d"));
  // Nothing with "outside" in its name may appear anywhere under the test folder.
  EXPECT_THAT(itemsBelow(folder.path()), testing::Not(testing::Contains(testing::HasSubstr("outside"))));
}

TEST_F(ServerFileCreatedTest, AFolderOnTheWayThatIsALinkIsNotFollowed) {
  const auto project = syncedProject("p-1", "Album");
  const auto elsewhere = folder.makeFolder("elsewhere");
  // The "sub" folder on the way to the file is a symlink that leads outside the sync folder.
  std::filesystem::create_directory_symlink(elsewhere, syncDirectory / "Album/sub");
  const auto asset = seedServerAsset("p-1", "sub/c.txt", "bytes");

  const auto change = changeFor(asset, project);
  // The change fails with a filesystem error instead of writing through the link.
  EXPECT_TRUE(failsWith<std::filesystem::filesystem_error>(*change));

  EXPECT_THAT(itemsBelow(elsewhere), IsEmpty());
  EXPECT_THAT(rowsOf("p-1"), IsEmpty());
}

// Runs `beforeReceiving` as a file transfer starts, then lets it go on over the real client: the
// moment between the change's last look at the disk and the file's arrival.
class InterruptingHttpClient final : public platform::http::HttpClient {
 public:
  InterruptingHttpClient(std::function<void()> beforeReceiving) : beforeReceiving_(std::move(beforeReceiving)) {}

  platform::http::HttpResponse send(const platform::http::HttpRequest& request) override {
    // Plain requests go straight to the real client; only file transfers trigger the hook.
    return real_.send(request);
  }
  platform::http::HttpResponse receive(const platform::http::HttpRequest& request, const BodySink& sink) override {
    // The hook runs before the transfer starts, on every receive call.
    beforeReceiving_();
    return real_.receive(request, sink);
  }

 private:
  std::function<void()> beforeReceiving_;
  platform::http::CurlHttpClient real_;
};

TEST_F(ServerFileCreatedTest, AFileMadeWhileTheDownloadIsOnItsWayStays) {
  const auto asset = seedServerAsset("", "a.txt", "server bytes");
  const auto local = syncDirectory / "a.txt";
  // The hook writes a local file at the target path. This swaps the fixture's client, and useApiAt
  // is then called again with the devservice's address.
  http = std::make_unique<InterruptingHttpClient>([&] { writeFile(local, "made meanwhile"); });
  useApiAt(service.baseUrl());

  const auto change = changeFor(asset);
  // The change fails instead of overwriting the file that appeared while it was downloading.
  EXPECT_TRUE(failsWith<std::filesystem::filesystem_error>(*change));

  EXPECT_EQ(readFile(local), "made meanwhile");
  // No row is written, so a later pass still sees the asset as new.
  EXPECT_THAT(rowsOf(), IsEmpty()) << "the next pass finds the asset as new again";
  EXPECT_THAT(downloadLeftovers(), IsEmpty());
}

TEST_F(ServerFileCreatedTest, AFailureBeforeTheDownloadLeavesNoRow) {
  const auto project = syncedProject("p-1", "Album");
  // This project row has only a folder path and no server project id.
  const auto projectWithoutId = cd->createProject([](store::CDProject& row) { row.filePath = "New"; });
  auto withoutFile = seedServerAsset("", "a.txt", "bytes");
  // With the asset's files list emptied, there is no original file to download.
  withoutFile.files.clear();
  const auto asset = seedServerAsset("p-1", "b.txt", "bytes");

  const struct {
    std::string name;
    std::shared_ptr<ServerFileCreated> change;
    DiffError expected;
  } cases[] = {
      {"no original file", changeFor(withoutFile), DiffError(DiffError::noDownloadUrl)},
      {"project not on the server yet", changeFor(asset, projectWithoutId),
       DiffError(DiffError::downloadAssetBeforeProject)},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    try {
      // resolve is called directly so the exact DiffError can be compared; recordFailure is then
      // given that same exception.
      testCase.change->resolve();
      ADD_FAILURE() << "resolve succeeded";
    } catch (const DiffError& error) {
      EXPECT_EQ(error, testCase.expected);
      testCase.change->recordFailure(std::current_exception());
    }
  }
  // Neither failure may leave a scrap row or a p-1 row behind, and no file may appear.
  EXPECT_THAT(rowsOf(), IsEmpty());
  EXPECT_THAT(rowsOf("p-1"), IsEmpty());
  EXPECT_FALSE(std::filesystem::exists(syncDirectory / "a.txt"));
}

}  // namespace
}  // namespace tessary::test
