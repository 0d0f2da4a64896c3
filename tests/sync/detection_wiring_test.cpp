// The supervisor's passes over the real store object and detector, against an in-process service.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "api/asset.h"
#include "api/request_core.h"
#include "platform/http/curl_http_client.h"
#include "store/cd_asset.h"
#include "store/core_data.h"
#include "store/persistent_container.h"
#include "sync/confirmation_status.h"
#include "sync/pass/core_data_factory.h"
#include "sync/detection/diff_detector_factory.h"
#include "sync/sync_date.h"
#include "sync/detection/sync_detection_error_classifier.h"
#include "tests/api/fake_access_provider.h"
#include "tests/api/test_config.h"
#include "tests/sync/change_service_fakes.h"
#include "tests/sync/sync_supervisor_fixture.h"
#include "tests/support/temporary_folder.h"
#include "tools/devservice/dev_service.h"

namespace tessary {
namespace {

using testing::Contains;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing::UnorderedElementsAre;

class DetectionWiringTest : public test::SyncSupervisorFixture {
 protected:
  DetectionWiringTest() {
    std::filesystem::create_directories(syncDirectory);
    currentUser.set(std::make_shared<test::FakeUser>("user-1", syncDirectory, journal));
  }

  ~DetectionWiringTest() override {
    if (!real) return;
    real->pause(false);
    settle();
    real.reset();
  }

  // Runs one pass the way the app does, through a start, with store objects over `storeContainer`.
  void runPass(store::PersistentContainer& storeContainer) { runPass(storeContainer, realDetectors); }
  void runPass(store::PersistentContainer& storeContainer, DetectorFactory& detectors) {
    runPass(storeContainer, detectors, confirmations);
  }
  void runPass(store::PersistentContainer& storeContainer, DetectorFactory& detectors,
               PendingConfirmationDialogs& dialogsAtTheEnd) {
    storeObjects = std::make_unique<CoreDataFactory>(storeContainer);
    real = std::make_unique<SyncSupervisor>(SyncSupervisor::Dependencies{
        .clock = clock,
        .mainActor = mainActor,
        .taskRunner = runner,
        .observer = observer,
        .fileEvents = fileEvents,
        .currentUser = currentUser,
        .storeObjects = *storeObjects,
        .detectors = detectors,
        .detectionErrors = classifier,
        .appDelegate = appDelegate,
        .confirmations = dialogsAtTheEnd,
        .statuses = statuses,
        .memoryReleaser = memoryReleaser,
        .log = log.channel(),
    });
    real->start();
    settle();
  }

  // A row whose item is neither on disk nor on the server.
  void addExtraRow() {
    rows.createAsset([](store::CDAsset& row) {
      row.apiAssetId = "gone";
      row.apiFilePath = "gone.txt";
      row.systemFileId = "999999";
    });
  }

  bool logged(const std::string& text) const { return log.count(text) > 0; }

  // Before the configuration below reads the service's address.
  bool startService() {
    service.seedUser({"user-1", "Ada", "ada@example.com", {}, {"t1"}});
    service.start();
    return true;
  }

  devservice::DevService service;
  const bool serviceStarted = startService();
  std::filesystem::path syncDirectory = folder.path() / "Tessary";
  store::PersistentContainer container{folder.path() / "store"};
  store::CoreData rows{container, "user-1"};
  test::FakeAccessProvider access{std::string("t1")};
  platform::http::CurlHttpClient http;
  EnvironmentBasedConfig config = test::configWithApiAt(service.baseUrl());
  Api::RequestCore api{config, access, http};
  test::RecordingAnalytics analytics;
  test::RecordingAlertRunner alertRunner;
  test::RecordingAlertActions alertActions;
  StorageLimitAlert storageLimitAlert{clock, alertRunner, alertActions};
  // The registry asks the real supervisor for its passes.
  class RealSupervisorRequests final : public SyncRequester {
   public:
    explicit RealSupervisorRequests(std::unique_ptr<SyncSupervisor>& supervisor) : supervisor_(supervisor) {}
    void requestSync(SyncReason reason) override { supervisor_->requestSync(reason); }

   private:
    std::unique_ptr<SyncSupervisor>& supervisor_;
  };
  test::FakeDeleteDialogWindows dialogs;
  RealSupervisorRequests supervisorRequests{real};
  ConfirmationStatus registry{{clock, mainActor, dialogs, supervisorRequests}};
  ChangeServices changeServices{currentUser, api, statuses, analytics, storageLimitAlert, registry, clock};
  DiffDetectorFactory realDetectors{currentUser, api, clock, container, changeServices};
  SyncDetectionErrorClassifier classifier;
  std::unique_ptr<CoreDataFactory> storeObjects;
  std::unique_ptr<SyncSupervisor> real;
};

TEST_F(DetectionWiringTest, APassCarriesOutWhatTheRealDetectorFoundInTheRealStore) {
  addExtraRow();
  test::writeFile(syncDirectory / "new.txt", "n");
  service.seedAsset({.ownerId = "user-1", .filepath = "on-server.txt", .content = "s"});

  runPass(container);

  // The repair ran against the store; the upload and the download ran with the pass's services.
  EXPECT_TRUE(logged("Resolving difference: Extra database record"));
  EXPECT_TRUE(logged("Resolved: Extra database record"));
  EXPECT_TRUE(logged("Resolved: New local file: new.txt"));
  EXPECT_TRUE(logged("Resolved: New server scrap: on-server.txt"));
  EXPECT_EQ(test::readFile(syncDirectory / "on-server.txt"), "s");
  std::vector<std::string> synced;
  for (const auto& row : rows.loadScraps()) {
    if (row.syncStatus == "Synced" && row.apiFilePath) synced.push_back(*row.apiFilePath);
  }
  EXPECT_THAT(synced, UnorderedElementsAre("new.txt", "on-server.txt"));
  EXPECT_EQ(journal.count("showPendingDialogs"), 1u);
  EXPECT_TRUE(real->isActive());
}

TEST_F(DetectionWiringTest, APassWithChangeServicesUploadsANewFile) {
  test::writeFile(syncDirectory / "new.txt", "n");
  DiffDetectorFactory uploadingDetectors{currentUser, api, clock, container, changeServices};

  runPass(container, uploadingDetectors);

  EXPECT_TRUE(logged("Resolved: New local file: new.txt"));
  const auto scraps = rows.loadScraps();
  ASSERT_EQ(scraps.size(), 1u);
  EXPECT_EQ(scraps[0].syncStatus, "Synced");
  ASSERT_TRUE(scraps[0].apiAssetId);
  EXPECT_EQ(service.assetContent(*scraps[0].apiAssetId), "n");
}

TEST_F(DetectionWiringTest, ADeletedFileWaitsForTheDialogAndItsAnswerRunsThePassThatDeletesIt) {
  const auto asset = service.seedAsset({.ownerId = "user-1", .filepath = "gone.txt", .content = "g"})
                         .get<Api::Assets::Models::Asset>();
  rows.createAsset([&](store::CDAsset& row) {
    row.apiAssetId = asset.assetId;
    row.apiFilePath = "gone.txt";
    row.apiOriginalHash = asset.originalHash;
    row.apiCurrentVersion = asset.currentVersion;
    row.systemFileId = "424242";
    row.syncStatus = "Synced";
  });
  DiffDetectorFactory deletingDetectors{currentUser, api, clock, container, changeServices};

  // The pass asks, and the registry opens the dialog on the main thread at its end.
  runPass(container, deletingDetectors, registry);
  ASSERT_EQ(dialogs.opened().size(), 1u);
  EXPECT_EQ(dialogs.opened()[0].deletedItems, std::vector<std::string>{"gone.txt"});
  EXPECT_TRUE(service.findAsset(asset.assetId));

  // The answer asks the supervisor for the pass that acts on it, without the debounce wait.
  dialogs.press(0, ConfirmationOption::allow);
  settle();

  EXPECT_FALSE(service.findAsset(asset.assetId));
  EXPECT_THAT(rows.loadScraps(), IsEmpty());
  EXPECT_TRUE(logged("Full sync requested: User input"));
}

TEST_F(DetectionWiringTest, AFailingProjectAssetListEndsThePassWithoutAnyChange) {
  addExtraRow();
  test::writeFile(syncDirectory / "new.txt", "n");
  service.seedProject({.ownerId = "user-1", .projectId = "p1", .name = "Album"});
  service.answerWith({"GET", "/v0.1/projects/p1/assets"}, {.status = 500});

  runPass(container);

  EXPECT_TRUE(logged("Aborting sync, could not retrieve list from API: The request failed with status code 500"));
  EXPECT_THAT(log.texts(), Not(Contains(HasSubstr("Resolving difference"))));
  EXPECT_EQ(rows.loadScraps().size(), 1u);
  EXPECT_EQ(journal.count("showPendingDialogs"), 0u);
  EXPECT_TRUE(real->isActive());
}

TEST_F(DetectionWiringTest, AMissingSyncFolderEndsThePassAndPausesTheSupervisor) {
  std::filesystem::remove_all(syncDirectory);

  runPass(container);

  EXPECT_TRUE(logged("Aborting sync, could not load file listing from disk: Sync directory does not exist"));
  EXPECT_FALSE(real->isActive());
}

TEST_F(DetectionWiringTest, AStoreThatCannotBeReadEndsThePassAsAFailedDataSource) {
  test::writeFile(folder.path() / "blocker", "a file where the store's folder should be");
  store::PersistentContainer broken(folder.path() / "blocker" / "store");

  runPass(broken);

  EXPECT_TRUE(logged("Aborting sync, could not load data sources: The local store's rows could not be loaded"));
  EXPECT_THAT(service.requests(), IsEmpty());
  EXPECT_TRUE(real->isActive());
}

}  // namespace
}  // namespace tessary
