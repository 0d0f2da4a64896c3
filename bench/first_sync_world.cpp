#include "bench/first_sync_world.h"

#include <cstdlib>
#include <optional>
#include <set>
#include <stdexcept>
#include <vector>

#include "api/request_core.h"
#include "bench/bench_fakes.h"
#include "foundation/clock.h"
#include "foundation/defaults_suite.h"
#include "foundation/environment_based_config.h"
#include "foundation/event_loop_main_actor.h"
#include "foundation/task_runner.h"
#include "platform/analytics/analytics.h"
#include "platform/file_events/file_event_stream.h"
#include "platform/http/curl_http_client.h"
#include "platform/memory/malloc_memory_releaser.h"
#include "store/core_data.h"
#include "store/persistent_container.h"
#include "sync/change_services.h"
#include "sync/confirmation_status.h"
#include "sync/delete_dialog_windows.h"
#include "sync/detection/diff_detector_factory.h"
#include "sync/detection/sync_detection_error_classifier.h"
#include "sync/pass/app_delegate_operations.h"
#include "sync/pass/core_data_factory.h"
#include "sync/pass/sync_pass.h"
#include "sync/pass/sync_supervisor_dependencies.h"
#include "sync/pass/sync_supervisor_observer.h"
#include "sync/storage_limit_alert.h"
#include "sync/sync_status_writer.h"

namespace tessary::bench {
namespace {

// What a pass shows or reports beyond its transfers: nothing in this benchmark, which has no
// windows, no usage analytics, no storage limit and no deletions. The welcome window is due (at a
// first sync) and is skipped; any other window or alert is a fault here.
class NoWindows final : public AppDelegateOperations, public DeleteDialogWindows, public SyncRequester,
                        public StorageLimitAlertActions, public ModalAlertRunner {
 public:
  bool checkAppVersion() override { return true; }
  void showWelcomeWindowIfNeeded() override {}
  void showMainWindow() override { throw std::logic_error("the benchmark's pass showed the main window"); }
  void signOutAfterRefusedAccess() override { throw std::logic_error("the benchmark's pass signed the user out"); }
  void open(const DeleteDialogId&, const std::vector<std::string>&, const std::set<ConfirmationOption>&,
            DeleteDialogAnswers&) override {
    throw std::logic_error("the benchmark's pass showed a delete dialog");
  }
  void requestSync(SyncReason) override {}
  void openPlanSelection() override {}
  void pauseSyncingAndShowMainWindow() override {}
  int runModalFromTask(const ModalAlert&) override { throw std::logic_error("the benchmark's pass showed an alert"); }
};

class NoAnalytics final : public platform::analytics::Analytics {
 public:
  void track(const std::string&, const platform::analytics::Properties&) noexcept override {}
  void identify(const std::string&) noexcept override {}
  void setPeopleProperties(const platform::analytics::Properties&) noexcept override {}
};

// A pass never watches the folder; the supervisor's dependencies still name a file event service.
class NoFileEvents final : public platform::file_events::FileEventService {
 public:
  std::unique_ptr<platform::file_events::FileEventStream> createStream(const std::filesystem::path&,
                                                                       Callback) override {
    return nullptr;
  }
};

}  // namespace

std::chrono::milliseconds answerLatency() {
  const char* configured = ::getenv("TESSARY_BENCH_LATENCY_MS");
  return std::chrono::milliseconds(configured && *configured ? std::atoi(configured) : 0);
}

FirstSyncFolders::FirstSyncFolders()
    : folder_("tessary-first-sync-bench"), syncDirectory_(folder_.path() / "Tessary") {
  std::filesystem::create_directories(syncDirectory_);
  std::filesystem::create_directories(storeDirectory());
}

FirstSyncWorld::FirstSyncWorld() {
  service_.seedUser({kBenchUserId, "Bench", std::nullopt, {}, {kBenchToken}});
  service_.setAnswerLatency(answerLatency());
  service_.start();
}

struct FirstSyncPass::Parts {
  Parts(const FirstSyncFolders& folders, const std::string& serviceBaseUrl)
      : container(folders.storeDirectory()),
        users(folders.syncDirectory()),
        config(EnvironmentBasedConfig::current()),
        appGroup(folders.scratch() / "group.json"),
        statuses(appGroup, Clock::system()) {
    config.apiBaseUrl = serviceBaseUrl;
    api = std::make_unique<Api::RequestCore>(config, access, http);
    changes = std::make_unique<ChangeServices>(
        ChangeServices{users, *api, statuses, analytics, storageLimitAlert, confirmations, Clock::system()});
    detectors = std::make_unique<DiffDetectorFactory>(users, *api, Clock::system(), container, *changes);
    storeObjects = std::make_unique<CoreDataFactory>(container);
    dependencies = std::make_unique<SyncSupervisorDependencies>(SyncSupervisorDependencies{
        .clock = Clock::system(),
        .mainActor = mainActor,
        .taskRunner = runner,
        .observer = observer,
        .fileEvents = fileEvents,
        .currentUser = users,
        .storeObjects = *storeObjects,
        .detectors = *detectors,
        .detectionErrors = classifier,
        .appDelegate = windows,
        .confirmations = confirmations,
        .statuses = statuses,
        .memoryReleaser = memoryReleaser,
    });
  }

  store::PersistentContainer container;
  BenchUsers users;
  BenchAccess access;
  platform::http::CurlHttpClient http;
  EnvironmentBasedConfig config;
  std::unique_ptr<Api::RequestCore> api;
  defaults::DefaultsSuite appGroup;
  SyncStatusWriter statuses;
  platform::memory::MallocMemoryReleaser memoryReleaser;
  NoAnalytics analytics;
  NoWindows windows;
  StorageLimitAlert storageLimitAlert{Clock::system(), windows, windows};
  std::unique_ptr<ChangeServices> changes;
  std::unique_ptr<DiffDetectorFactory> detectors;
  std::unique_ptr<CoreDataFactory> storeObjects;
  EventLoopMainActor mainActor;
  ConfirmationStatus confirmations{{Clock::system(), mainActor, windows, windows}};
  TaskRunner runner{1};
  SyncSupervisorObserver observer{Clock::system()};
  NoFileEvents fileEvents;
  SyncDetectionErrorClassifier classifier;
  std::unique_ptr<SyncSupervisorDependencies> dependencies;
};

FirstSyncPass::FirstSyncPass(FirstSyncWorld& world) : FirstSyncPass(world, world.service().baseUrl()) {}

FirstSyncPass::FirstSyncPass(const FirstSyncFolders& folders, const std::string& serviceBaseUrl)
    : parts_(std::make_unique<Parts>(folders, serviceBaseUrl)) {}

FirstSyncPass::~FirstSyncPass() = default;

void FirstSyncPass::run() {
  const auto paused = [] { throw std::logic_error("the benchmark's pass paused syncing"); };
  SyncPass pass(*parts_->dependencies, paused, paused);
  pass.run();
}

std::size_t FirstSyncPass::syncedScrapRows() {
  std::size_t synced = 0;
  for (const auto& row : store::CoreData(parts_->container, kBenchUserId).loadScraps()) {
    if (row.apiAssetId && row.syncStatus == "Synced") ++synced;
  }
  return synced;
}

}  // namespace tessary::bench
