#include "sync/changes/local_file_created.h"

#include <fcntl.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "api/assets.h"
#include "api/project_assets.h"
#include "foundation/defaults_suite.h"
#include "foundation/file_url.h"
#include "sync/detection/diff_detector.h"
#include "sync/diff_error.h"
#include "sync/detection/existing_project.h"
#include "sync/storage_limit_alert.h"
#include "sync/sync_date.h"
#include "sync/sync_status_writer.h"
#include "tests/sync/change_service_fakes.h"
#include "tests/sync/detection_service_fixture.h"

namespace tessary::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

// The real change against a real sync folder, the real store and the devservice.
class LocalFileCreatedTest : public DetectionServiceFixture {
 protected:
  std::shared_ptr<LocalFileCreated> changeFor(const std::string& rootRelativePath,
                                              std::shared_ptr<FutureCdProjectProvider> project = nullptr,
                                              std::optional<store::CDAssetReadOnly> staleRow = std::nullopt) {
    const auto file = syncDirectory / rootRelativePath;
    return std::make_shared<LocalFileCreated>(
        cd, DiskItem(syncDirectory, rootRelativePath, false, fileNumberOf(file), modificationTimeOf(file)), project,
        ResolutionPriority::assets, staleRow, changeServices());
  }

  static Clock::WallTime modificationTimeOf(const std::filesystem::path& file) {
    return std::chrono::time_point_cast<Clock::WallTime::duration>(
        std::chrono::file_clock::to_sys(std::filesystem::last_write_time(file)));
  }

  // Runs the change as a pass does: its chosen action, and the failure record when that throws.
  void carryOut(Diff& change) {
    try {
      if (change.checkAllowed() == ResolutionAction::notPermitted) {
        change.handleNotPermitted();
      } else {
        change.resolve();
      }
    } catch (...) {
      change.recordFailure(std::current_exception());
    }
  }

  // Detection and every change it found, in order.
  void runPass() {
    DiffDetector detector(cd, DiffDetector::Dependencies{users, *api, hashes, clock, changeServices()});
    detector.detect();
    for (const auto& change : detector.collectDiffs()) carryOut(*change);
  }


  std::vector<devservice::LoggedRequest> uploads() const {
    std::vector<devservice::LoggedRequest> posts;
    for (const auto& request : service.requests()) {
      if (request.method == "POST") posts.push_back(request);
    }
    return posts;
  }

  static std::string filepathOf(const devservice::LoggedRequest& request) {
    for (const auto& part : request.parts) {
      if (part.name == "filepath") return part.text;
    }
    return "";
  }

  std::vector<store::CDAssetReadOnly> allAssetRows(const std::optional<std::string>& projectId = std::nullopt) {
    return projectId ? cd->loadProjectAssets(*projectId) : cd->loadScraps();
  }

};

TEST_F(LocalFileCreatedTest, UploadsAScrapAndKeepsTheServersIdentityInANewRow) {
  const auto file = diskFileAt("a.txt", "scrap content");
  const auto change = changeFor("a.txt");

  change->resolve();

  const auto posts = uploads();
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].target, "/v0.1/assets");
  EXPECT_EQ(filepathOf(posts[0]), "a.txt");

  const auto rows = allAssetRows();
  ASSERT_EQ(rows.size(), 1u);
  const auto& row = rows[0];
  ASSERT_TRUE(row.apiAssetId);
  const auto server = service.findAsset(*row.apiAssetId);
  ASSERT_TRUE(server);
  EXPECT_EQ(service.assetContent(*row.apiAssetId), "scrap content");
  EXPECT_FALSE(row.apiProjectId);
  EXPECT_EQ(row.apiFilePath, "a.txt");
  EXPECT_EQ(row.systemFileId, fileNumberOf(file));
  EXPECT_EQ(row.syncStatus, "Synced");
  EXPECT_EQ(row.apiCurrentVersion, (*server)["currentVersion"].get<std::int64_t>());
  EXPECT_EQ(row.apiOriginalHash, (*server)["originalHash"].get<std::string>());
  EXPECT_EQ(row.apiTags, "");
  // The listed modification time, not the time of the upload.
  EXPECT_EQ(row.lastSyncDate, formatSyncDate(modificationTimeOf(file)));
  EXPECT_EQ(change->newCdAsset()->managedObjectId, row.managedObjectId);

  ASSERT_EQ(analytics.events().size(), 1u);
  EXPECT_EQ(analytics.events()[0].name, "Created new scrap");
  EXPECT_EQ(analytics.events()[0].properties, (platform::analytics::Properties{{"assetId", *row.apiAssetId}}));
  EXPECT_EQ(statusOf(file), "Synced");
  EXPECT_TRUE(capture.belowMinimum().contains("Updating asset in database"));
}

TEST_F(LocalFileCreatedTest, UploadsANestedFileAsAnAssetOfItsProject) {
  const auto project = syncedProject("p-1", "Album");
  const auto file = diskFileAt("Album/sub/b.txt", "take two");
  const auto change = changeFor("Album/sub/b.txt", std::make_shared<ExistingProject>(project));

  EXPECT_EQ(change->logDescription(), "New local file: Album/sub/b.txt");
  change->resolve();

  const auto posts = uploads();
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].target, "/v0.1/projects/p-1/assets");
  EXPECT_EQ(filepathOf(posts[0]), "sub/b.txt");
  const auto rows = allAssetRows("p-1");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].apiProjectId, "p-1");
  EXPECT_EQ(rows[0].apiFilePath, "sub/b.txt");
  EXPECT_EQ(rows[0].syncStatus, "Synced");
  EXPECT_EQ(service.assetContent(*rows[0].apiAssetId), "take two");
  ASSERT_EQ(analytics.events().size(), 1u);
  EXPECT_EQ(analytics.events()[0].name, "Created new project asset");
  EXPECT_EQ(change->cdProject()->managedObjectId, project.managedObjectId);
}

TEST_F(LocalFileCreatedTest, AFileOverTheUploadLimitSendsNothingAndLeavesNoRow) {
  const auto file = syncDirectory / "huge.bin";
  {
    // Sparse: the size is what counts, the bytes are never read.
    const int fd = ::open(file.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 500000001), 0);
    ::close(fd);
  }
  const auto change = changeFor("huge.bin");

  carryOut(*change);

  EXPECT_THAT(uploads(), IsEmpty());
  EXPECT_THAT(allAssetRows(), IsEmpty());
  EXPECT_EQ(statusOf(file), "FailedLargeFileSize");
  EXPECT_THAT(alertRunner.shown, IsEmpty());
}

TEST_F(LocalFileCreatedTest, StorageLimitFailsTheUploadAndAlertsAtMostOnceEveryFourHours) {
  service.setStorageLimit("user-1", 4);
  const auto first = diskFileAt("one.txt", "more than four bytes");
  const auto second = diskFileAt("two.txt", "more than four bytes");

  carryOut(*changeFor("one.txt"));
  carryOut(*changeFor("two.txt"));

  EXPECT_EQ(uploads().size(), 2u);
  EXPECT_THAT(allAssetRows(), IsEmpty());
  EXPECT_EQ(statusOf(first), "FailedOverStorageLimit");
  EXPECT_EQ(statusOf(second), "FailedOverStorageLimit");
  ASSERT_EQ(alertRunner.shown.size(), 1u);
  EXPECT_EQ(alertRunner.shown[0].messageText, "You have exceeded your storage limit.");
  EXPECT_EQ(alertRunner.shown[0].informativeText,
            "Some files were not uploaded. You can upgrade to increase your storage or pause syncing to prevent "
            "additional upload attempts.");
  EXPECT_THAT(alertRunner.shown[0].buttons, ElementsAre("Upgrade", "Pause syncing"));
  EXPECT_THAT(alertActions.actions, ElementsAre("pause"));

  clock.advance(std::chrono::seconds(14400));
  carryOut(*changeFor("one.txt"));
  EXPECT_EQ(alertRunner.shown.size(), 1u) << "exactly four hours later is not yet due";

  clock.advance(std::chrono::seconds(1));
  alertRunner.response = ModalAlertRunner::kFirstButtonResponse;
  carryOut(*changeFor("one.txt"));
  EXPECT_EQ(alertRunner.shown.size(), 2u);
  EXPECT_THAT(alertActions.actions, ElementsAre("pause", "plan selection"));
  EXPECT_THAT(allAssetRows(), IsEmpty());
}

TEST_F(LocalFileCreatedTest, AProjectWithoutTheCreatePermissionGetsNoUpload) {
  const auto synced = syncedProject("p-1", "Album");
  struct Case {
    std::optional<std::string> permissions;
    ResolutionAction expected;
  };
  const std::vector<Case> cases = {
      {std::nullopt, ResolutionAction::resolve},
      {"assets.read,assets.create,assets.delete", ResolutionAction::resolve},
      {"assets.read,assets.delete", ResolutionAction::notPermitted},
      {"", ResolutionAction::notPermitted},
  };
  for (const auto& [permissions, expected] : cases) {
    const auto project = cd->updateProject(synced, [&](store::CDProject& row) { row.apiUserPermissions = permissions; });
    diskFileAt("Album/c.txt", "c");
    EXPECT_EQ(changeFor("Album/c.txt", std::make_shared<ExistingProject>(project))->checkAllowed(), expected)
        << permissions.value_or("(none)");
  }

  const auto file = syncDirectory / "Album/c.txt";
  carryOut(*changeFor("Album/c.txt", std::make_shared<ExistingProject>(*cd->loadProjects().begin())));
  EXPECT_THAT(uploads(), IsEmpty());
  EXPECT_THAT(allAssetRows("p-1"), IsEmpty());
  EXPECT_EQ(statusOf(file), "FailedWithoutPermissions");
}

// A provider whose project has not been created on the server.
class UncreatedProject final : public FutureCdProjectProvider {
 public:
  store::CDProjectReadOnly getCdProject() const override { throw DiffError(DiffError::uploadAssetBeforeProject); }
};

TEST_F(LocalFileCreatedTest, AFileWhoseProjectWasNotCreatedFailsWithoutARow) {
  const auto file = diskFileAt("Album/c.txt", "c");
  const auto change = changeFor("Album/c.txt", std::make_shared<UncreatedProject>());

  EXPECT_EQ(change->checkAllowed(), ResolutionAction::resolve);
  EXPECT_EQ(change->errorDescription(), "Error creating project asset on server");
  carryOut(*change);

  EXPECT_THAT(uploads(), IsEmpty());
  EXPECT_FALSE(change->newCdAsset());
  EXPECT_EQ(statusOf(file), "SyncFailed");
}

TEST_F(LocalFileCreatedTest, AServerErrorRemovesTheRowThisAttemptCreated) {
  service.answerWith({"POST", "/v0.1/assets"}, {500, R"({"message":"down"})"});
  const auto file = diskFileAt("a.txt", "a");

  carryOut(*changeFor("a.txt"));

  EXPECT_EQ(uploads().size(), 1u);
  EXPECT_THAT(allAssetRows(), IsEmpty());
  EXPECT_EQ(statusOf(file), "FailedWithApiError");
  EXPECT_THAT(alertRunner.shown, IsEmpty());
}

TEST_F(LocalFileCreatedTest, ARowLeftByAnInterruptedUploadIsUploadedAgainAndReplaced) {
  const auto file = diskFileAt("a.txt", "interrupted");
  const auto stale = cd->createAsset([&](store::CDAsset& row) {
    row.apiFilePath = "a.txt";
    row.systemFileId = fileNumberOf(file);
    row.syncStatus = "Uploading";
  });

  runPass();

  const auto rows = allAssetRows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].managedObjectId, stale.managedObjectId);
  EXPECT_EQ(rows[0].syncStatus, "Synced");
  ASSERT_TRUE(rows[0].apiAssetId);
  EXPECT_EQ(service.assetContent(*rows[0].apiAssetId), "interrupted");
  EXPECT_THAT(Api::Assets::list(*api).assets, ::testing::SizeIs(1));
}

TEST_F(LocalFileCreatedTest, AFailedRetryKeepsTheRowOfTheInterruptedUpload) {
  service.answerWith({"POST", "/v0.1/assets"}, {500, "{}"});
  const auto file = diskFileAt("a.txt", "interrupted");
  const auto stale = cd->createAsset([&](store::CDAsset& row) {
    row.apiFilePath = "a.txt";
    row.systemFileId = fileNumberOf(file);
    row.syncStatus = "Uploading";
  });

  carryOut(*changeFor("a.txt", nullptr, stale));

  const auto rows = allAssetRows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_FALSE(rows[0].apiAssetId);
  EXPECT_EQ(statusOf(file), "FailedWithApiError");
}

TEST_F(LocalFileCreatedTest, TwoPassesLeaveExactlyOneServerAssetPerFile) {
  syncedProject("p-1", "Album");
  diskFileAt("a.txt", "scrap");
  diskFileAt("Album/b.txt", "b");
  diskFileAt("Album/sub/c.txt", "c");

  runPass();
  runPass();

  EXPECT_EQ(uploads().size(), 3u);
  EXPECT_THAT(Api::Assets::list(*api).assets, ::testing::SizeIs(1));
  EXPECT_THAT(Api::ProjectAssets::list(*api, "p-1").assets, ::testing::SizeIs(2));
  EXPECT_THAT(allAssetRows(), ::testing::SizeIs(1));
  EXPECT_THAT(allAssetRows("p-1"), ::testing::SizeIs(2));
}

}  // namespace
}  // namespace tessary::test
