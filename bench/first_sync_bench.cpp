// The first sync of a folder with 10 000 new small files ($TESSARY_BENCH_NEW_FILES for another
// count), as scraps at the top of the sync folder: one real sync pass (SyncPass::run with the real
// detector, store, hash cache and changes) uploads each of them, against an in-process devservice.
// Beside it, `curl` uploads the same files one after the other to another devservice of the same
// kind, with the same multipart fields the client sends ("file" and "filepath"), from one curl
// process (a `next` per file in its config file), so that no process start is counted. Reported:
// the pass's wall time, curl's, and their ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/access_provider.h"
#include "api/request_core.h"
#include "bench/bench_fakes.h"
#include "bench/bench_support.h"
#include "foundation/clock.h"
#include "foundation/defaults_suite.h"
#include "foundation/environment_based_config.h"
#include "foundation/event_loop_main_actor.h"
#include "foundation/log_output.h"
#include "foundation/task_runner.h"
#include "platform/analytics/analytics.h"
#include "platform/file_events/file_event_stream.h"
#include "platform/http/curl_http_client.h"
#include "store/core_data.h"
#include "store/persistent_container.h"
#include "sync/pass/app_delegate_operations.h"
#include "sync/change_services.h"
#include "sync/pass/core_data_factory.h"
#include "sync/detection/diff_detector_factory.h"
#include "sync/confirmation_status.h"
#include "sync/delete_dialog_windows.h"
#include "sync/storage_limit_alert.h"
#include "sync/detection/sync_detection_error_classifier.h"
#include "sync/pass/sync_pass.h"
#include "sync/sync_status_writer.h"
#include "sync/pass/sync_supervisor_dependencies.h"
#include "sync/pass/sync_supervisor_observer.h"
#include "tools/devservice/dev_service.h"

namespace tessary::bench {
namespace {

int newFileCount() {
  const char* configured = ::getenv("TESSARY_BENCH_NEW_FILES");
  return configured ? std::atoi(configured) : 10000;
}

std::string scrapName(int index) { return "scrap-" + std::to_string(index) + ".txt"; }

// What a pass shows or reports beyond its uploads: nothing in this benchmark, which has no windows,
// no usage analytics, no storage limit and no deletions. The welcome window is due (the server has
// nothing yet, as at a first sync) and is skipped; any other window or alert is a fault here.
class NoWindows final : public AppDelegateOperations, public DeleteDialogWindows, public SyncRequester,
                        public StorageLimitAlertActions, public ModalAlertRunner {
 public:
  bool checkAppVersion() override { return true; }
  void showWelcomeWindowIfNeeded() override {}
  void showMainWindow() override { throw std::logic_error("the benchmark's pass showed the main window"); }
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

// A sync folder with n new small files at its top, and a devservice that knows the user only.
class NewFilesWorld {
 public:
  explicit NewFilesWorld(int files)
      : folder_("tessary-first-sync-bench"), syncDirectory_(folder_.path() / "Tessary") {
    std::filesystem::create_directories(syncDirectory_);
    for (int i = 0; i < files; ++i) {
      std::ofstream(syncDirectory_ / scrapName(i), std::ios::binary) << "take " << i << " of the session\n";
    }
    service_.seedUser({kBenchUserId, "Bench", std::nullopt, {}, {kBenchToken}});
    service_.start();
  }

  const std::filesystem::path& scratch() const { return folder_.path(); }
  const std::filesystem::path& syncDirectory() const { return syncDirectory_; }
  devservice::DevService& service() { return service_; }

 private:
  ScratchFolder folder_;
  std::filesystem::path syncDirectory_;
  devservice::DevService service_;
};

// Everything one pass runs with, made before it is timed, as the app has it before its first sync.
class PassWorld {
 public:
  explicit PassWorld(NewFilesWorld& files)
      : // The store on tmpfs when there is one, as in the detection benchmark: the numbers are then
        // those of the pass, not of the disk's flushes.
        storeFolder_(std::filesystem::exists("/dev/shm") ? std::make_unique<ScratchFolder>("tessary-store", "/dev/shm")
                                                         : nullptr),
        container_(storeFolder_ ? storeFolder_->path() : files.scratch() / "store"),
        users_(files.syncDirectory()),
        config_(EnvironmentBasedConfig::current()),
        appGroup_(files.scratch() / "group.json"),
        statuses_(appGroup_, Clock::system()) {
    config_.apiBaseUrl = files.service().baseUrl();
    api_ = std::make_unique<Api::RequestCore>(config_, access_, http_);
    changes_ = std::make_unique<ChangeServices>(
        ChangeServices{users_, *api_, statuses_, analytics_, storageLimitAlert_, confirmations_, Clock::system()});
    detectors_ = std::make_unique<DiffDetectorFactory>(users_, *api_, Clock::system(), container_, *changes_);
    storeObjects_ = std::make_unique<CoreDataFactory>(container_);
    dependencies_ = std::make_unique<SyncSupervisorDependencies>(SyncSupervisorDependencies{
        .clock = Clock::system(),
        .mainActor = mainActor_,
        .taskRunner = runner_,
        .observer = observer_,
        .fileEvents = fileEvents_,
        .currentUser = users_,
        .storeObjects = *storeObjects_,
        .detectors = *detectors_,
        .detectionErrors = classifier_,
        .appDelegate = windows_,
        .confirmations = confirmations_,
        .statuses = statuses_,
    });
  }

  void runPass() {
    const auto paused = [] { throw std::logic_error("the benchmark's pass paused syncing"); };
    SyncPass pass(*dependencies_, paused, paused);
    pass.run();
  }

  // How many of the files the store holds as synced with a server asset.
  std::size_t syncedRows() {
    std::size_t synced = 0;
    for (const auto& row : store::CoreData(container_, kBenchUserId).loadScraps()) {
      if (row.apiAssetId && row.syncStatus == "Synced") ++synced;
    }
    return synced;
  }

 private:
  std::unique_ptr<ScratchFolder> storeFolder_;
  store::PersistentContainer container_;
  BenchUsers users_;
  BenchAccess access_;
  platform::http::CurlHttpClient http_;
  EnvironmentBasedConfig config_;
  std::unique_ptr<Api::RequestCore> api_;
  defaults::DefaultsSuite appGroup_;
  SyncStatusWriter statuses_;
  NoAnalytics analytics_;
  NoWindows windows_;
  StorageLimitAlert storageLimitAlert_{Clock::system(), windows_, windows_};
  std::unique_ptr<ChangeServices> changes_;
  std::unique_ptr<DiffDetectorFactory> detectors_;
  std::unique_ptr<CoreDataFactory> storeObjects_;
  EventLoopMainActor mainActor_;
  ConfirmationStatus confirmations_{{Clock::system(), mainActor_, windows_, windows_}};
  TaskRunner runner_{1};
  SyncSupervisorObserver observer_{Clock::system()};
  NoFileEvents fileEvents_;
  SyncDetectionErrorClassifier classifier_;
  std::unique_ptr<SyncSupervisorDependencies> dependencies_;
};

// A curl config file that uploads every file as the client does: POST <base>/assets with the
// multipart fields "file" (the file) and "filepath" (its path in the sync folder), one transfer
// after the other over one kept connection, as the client's requests go (the service stand-in sets
// TCP_NODELAY, so a kept connection waits for no delayed acknowledgement).
std::filesystem::path writeCurlConfig(NewFilesWorld& world, int files) {
  const auto config = world.scratch() / "curl-uploads.conf";
  const std::string url = world.service().versionedBaseUrl() + "/assets";
  std::ofstream out(config);
  for (int i = 0; i < files; ++i) {
    if (i > 0) out << "next\n";
    out << "silent\nshow-error\nfail\n"
        << "header = \"Authorization: Bearer " << kBenchToken << "\"\n"
        << "form = \"file=@" << (world.syncDirectory() / scrapName(i)).string() << "\"\n"
        << "form = \"filepath=" << scrapName(i) << "\"\n"
        << "output = \"/dev/null\"\n"
        << "url = \"" << url << "\"\n";
  }
  return config;
}

void BM_firstSyncOfNewFiles(benchmark::State& state) {
  LogOutput::shared().setBackend(std::make_shared<DiscardingLog>());
  const int files = newFileCount();
  double passSeconds = 0;
  double curlSeconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    NewFilesWorld passFiles(files);
    PassWorld world(passFiles);
    state.ResumeTiming();
    const auto started = std::chrono::steady_clock::now();
    world.runPass();
    passSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    state.PauseTiming();
    const std::size_t synced = world.syncedRows();
    if (synced != static_cast<std::size_t>(files)) {
      state.SkipWithError(("the pass synced " + std::to_string(synced) + " of the files").c_str());
      return;
    }

    // The same files, uploaded by curl to a service that has none of them yet.
    NewFilesWorld curlFiles(files);
    const auto config = writeCurlConfig(curlFiles, files);
    curlSeconds += timeProgram({"curl", "--config", config.string()}, "/dev/null").count();
    std::size_t uploads = 0;
    for (const auto& request : curlFiles.service().requests()) {
      if (request.method == "POST" && request.target == "/v0.1/assets") ++uploads;
    }
    if (uploads != static_cast<std::size_t>(files)) {
      state.SkipWithError(("curl uploaded " + std::to_string(uploads) + " of the files").c_str());
      return;
    }
    state.ResumeTiming();
  }
  state.counters["files"] = files;
  state.counters["pass_s"] = passSeconds / static_cast<double>(state.iterations());
  state.counters["curl_s"] = curlSeconds / static_cast<double>(state.iterations());
  state.counters["pass_over_curl"] = passSeconds / curlSeconds;
}

BENCHMARK(BM_firstSyncOfNewFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace tessary::bench
