// One whole detection, as a pass runs it, over a sync folder where nothing changed: n files in
// 100 project folders, each with its store row and its server asset on an in-process devservice.
// Reported beside the wall time: the peak memory during the detection (the process's resident
// high-water mark, the in-process service included) and what the process held before it, how many
// files were read to be hashed, and how long `find <folder> -printf '%i %T@\n'` takes to walk the
// same tree (the floor for listing it). A second benchmark times the folder listing alone over the
// same shape of tree.
//
// Two kinds of rows: rows of files that came down from the server, whose last sync is later than
// the file's modification (the date short cut spares the hash), and rows of files uploaded from this
// machine, whose last sync is the file's own modification time (every detection compares the bytes,
// through the hash cache kept in the store file). The uploaded folder is measured as the first pass
// after a start (a new hash cache over the store file) and as a later pass of the same process.
#include <sys/stat.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "api/access_provider.h"
#include "api/asset.h"
#include "api/assets.h"
#include "api/project_assets.h"
#include "api/projects.h"
#include "api/request_core.h"
#include "bench/bench_fakes.h"
#include "bench/bench_support.h"
#include "foundation/defaults_suite.h"
#include "foundation/environment_based_config.h"
#include "foundation/event_loop_main_actor.h"
#include "foundation/log_output.h"
#include "foundation/manual_clock.h"
#include "foundation/system_file_id.h"
#include "platform/http/curl_http_client.h"
#include "store/cd_asset.h"
#include "store/cd_project.h"
#include "store/core_data.h"
#include "store/persistent_container.h"
#include "sync/change_services.h"
#include "sync/confirmation_status.h"
#include "sync/detection/all_disk_items.h"
#include "sync/detection/diff_detector.h"
#include "sync/storage_limit_alert.h"
#include "sync/sync_date.h"
#include "sync/sync_status_writer.h"
#include "tests/sync/change_service_fakes.h"
#include "tools/devservice/dev_service.h"

namespace tessary::bench {
namespace {

constexpr int kProjects = 100;

std::string fileNumberOf(const std::filesystem::path& path) { return std::to_string(systemFileId(path)); }

// `bytes` bytes that begin with `label` and differ from file to file after it.
void writeEditedFile(const std::filesystem::path& path, const std::string& label, std::size_t bytes) {
  static std::vector<char> block = [] {
    std::vector<char> bytes(1 << 20);
    std::uint64_t state = 0x2545F4914F6CDD1DULL;
    for (auto& byte : bytes) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      byte = static_cast<char>(state);
    }
    return bytes;
  }();
  std::ofstream out(path, std::ios::binary);
  out << label;
  for (std::size_t written = label.size(); written < bytes;) {
    const std::size_t chunk = std::min(block.size(), bytes - written);
    out.write(block.data(), static_cast<std::streamsize>(chunk));
    written += chunk;
  }
}

enum class RowDates {
  // A download stamped the row after it wrote the file.
  downloaded,
  // An upload stamped the row with the file's modification time, cut to the millisecond.
  uploaded,
};

// A sync folder, a store and a service that agree on n files, as a completed sync leaves them.
class SyncedWorld {
 public:
  // With `diskBytes`, each file on disk holds that many bytes of its own instead of what the server
  // has: every file then differs from its asset, and with uploaded rows detection must hash it.
  SyncedWorld(int files, RowDates dates, std::size_t diskBytes = 0)
      : folder_("tessary-detect-bench"),
        // The store on tmpfs: seeding a row per file must not wait on a disk flush per row, and
        // detection only reads it.
        storeFolder_(std::filesystem::exists("/dev/shm") ? std::make_unique<ScratchFolder>("tessary-store", "/dev/shm")
                                                         : nullptr),
        syncDirectory_(folder_.path() / "Tessary"),
        container_(storeFolder_ ? storeFolder_->path() : folder_.path() / "store"),
        users_(syncDirectory_),
        config_(EnvironmentBasedConfig::current()) {
    service_.seedUser({kBenchUserId, "Bench", std::nullopt, {}, {kBenchToken}});
    service_.start();
    config_.apiBaseUrl = service_.baseUrl();
    api_ = std::make_unique<Api::RequestCore>(config_, access_, http_);
    changes_ = std::make_unique<ChangeServices>(
        ChangeServices{users_, *api_, statuses_, analytics_, storageLimitAlert_, confirmations_, clock_});

    store::CoreData cd(container_, kBenchUserId);
    const int perProject = files / kProjects;
    for (int p = 0; p < kProjects; ++p) {
      const std::string projectId = "p" + std::to_string(p);
      const std::string name = "Project " + std::to_string(p);
      service_.seedProject({.ownerId = kBenchUserId, .projectId = projectId, .name = name});
      const auto projectFolder = syncDirectory_ / name;
      std::filesystem::create_directories(projectFolder / "takes");
      cd.createProject([&](store::CDProject& row) {
        row.apiName = name;
        row.apiProjectId = projectId;
        row.filePath = name;
        row.syncStatus = "Synced";
        row.systemFileId = fileNumberOf(projectFolder);
      });
      for (int f = 0; f < perProject; ++f) {
        // Half the files one folder deeper, as real projects have.
        const std::string filepath = (f % 2 ? "takes/" : "") + std::string("file-") + std::to_string(f) + ".wav";
        const std::string content = "bytes of " + projectId + "/" + filepath;
        const auto asset = service_.seedAsset({.ownerId = kBenchUserId, .projectId = projectId,
                                               .filepath = filepath, .content = content})
                               .get<Api::Assets::Models::Asset>();
        if (diskBytes == 0) {
          std::ofstream(projectFolder / filepath, std::ios::binary) << content;
        } else {
          writeEditedFile(projectFolder / filepath, content, diskBytes);
        }
        std::filesystem::last_write_time(projectFolder / filepath, std::chrono::file_clock::from_sys(modified_));
        const std::string synced =
            formatSyncDate(dates == RowDates::uploaded ? modified_ : clock_.now() + std::chrono::seconds(1));
        cd.createAsset([&](store::CDAsset& row) {
          row.apiAssetId = asset.assetId;
          row.apiCurrentVersion = asset.currentVersion;
          row.apiFilePath = asset.filepath;
          row.apiOriginalHash = asset.originalHash;
          row.apiProjectId = projectId;
          row.lastSyncDate = synced;
          row.syncStatus = "Synced";
          row.systemFileId = fileNumberOf(projectFolder / filepath);
        });
      }
    }
  }

  const std::filesystem::path& syncDirectory() const { return syncDirectory_; }

  // Every file below the sync folder, in no particular order.
  std::vector<std::string> filePaths() const {
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(syncDirectory_)) {
      if (entry.is_regular_file()) paths.push_back(entry.path().string());
    }
    return paths;
  }

  // Each phase of a detection on its own, as the detector runs it (the matching and the decisions
  // are the rest of a whole detection's time).
  struct Phases {
    double listingMs = 0;
    double storeLoadsMs = 0;
    double serverCallsMs = 0;
    double rawFetchMs = 0;
  };
  Phases timePhases() {
    const auto since = [](auto start) {
      return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    Phases phases;
    auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(AllDiskItems::enumerate(syncDirectory_));
    phases.listingMs = since(start);

    start = std::chrono::steady_clock::now();
    {
      store::CoreData cd(container_, kBenchUserId);
      benchmark::DoNotOptimize(cd.loadScrapsIfReadable());
      // Held here: a range over `*` of the returned optional would outlive it.
      const auto projects = cd.loadProjectsIfReadable();
      for (const auto& project : *projects) {
        benchmark::DoNotOptimize(cd.loadProjectAssetsIfReadable(*project.apiProjectId));
      }
    }
    phases.storeLoadsMs = since(start);

    start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(Api::Assets::list(*api_));
    for (const auto& project : Api::Projects::list(*api_).projects) {
      benchmark::DoNotOptimize(Api::ProjectAssets::list(*api_, project.projectId));
    }
    phases.serverCallsMs = since(start);

    // The same lists fetched as bodies, not decoded: the floor for the server calls.
    start = std::chrono::steady_clock::now();
    const std::string& base = api_->baseUrl();
    benchmark::DoNotOptimize(api_->send(base + "/assets", Api::HttpMethod::get));
    benchmark::DoNotOptimize(api_->send(base + "/projects", Api::HttpMethod::get));
    for (int p = 0; p < kProjects; ++p) {
      benchmark::DoNotOptimize(api_->send(base + "/projects/p" + std::to_string(p) + "/assets", Api::HttpMethod::get));
    }
    phases.rawFetchMs = since(start);
    return phases;
  }
  const std::filesystem::path& scratch() const { return folder_.path(); }

  // A hash cache that knows no hash, kept in memory only: every detection with it hashes every
  // file it must compare.
  std::unique_ptr<FileHashCache> emptyHashCache() { return std::make_unique<FileHashCache>(clock_); }

  // The process's hash cache, over the store file, as a start makes it.
  std::unique_ptr<FileHashCache> startHashCache() { return std::make_unique<FileHashCache>(clock_, container_); }

  // One detection as a pass runs it; answers how many changes it found (none, in this world).
  std::size_t detect(FileHashCache& hashes) {
    const auto cd = std::make_shared<store::CoreData>(container_, kBenchUserId);
    DiffDetector detector(cd, {users_, *api_, hashes, clock_, *changes_});
    detector.detect();
    return detector.collectDiffs().size();
  }

 private:
  ScratchFolder folder_;
  std::unique_ptr<ScratchFolder> storeFolder_;
  std::filesystem::path syncDirectory_;
  store::PersistentContainer container_;
  BenchUsers users_;
  devservice::DevService service_;
  BenchAccess access_;
  platform::http::CurlHttpClient http_;
  EnvironmentBasedConfig config_;
  std::unique_ptr<Api::RequestCore> api_;
  // An hour after the files were written, so that every hash counts as settled and is kept.
  ManualClock clock_{std::chrono::system_clock::now() + std::chrono::hours(1)};
  const Clock::WallTime modified_ = clock_.now() - std::chrono::hours(2);
  // What the changes run with, as in a pass: detection gives the items it finds in step their
  // status through its status writer.
  defaults::DefaultsSuite appGroup_{folder_.path() / "group.json"};
  SyncStatusWriter statuses_{appGroup_, clock_};
  test::RecordingAnalytics analytics_;
  test::RecordingAlertRunner alertRunner_;
  test::RecordingAlertActions alertActions_;
  StorageLimitAlert storageLimitAlert_{clock_, alertRunner_, alertActions_};
  EventLoopMainActor mainActor_;
  test::FakeDeleteDialogWindows dialogs_;
  test::RecordingSyncRequester syncRequests_;
  ConfirmationStatus confirmations_{{clock_, mainActor_, dialogs_, syncRequests_}};
  std::unique_ptr<ChangeServices> changes_;
};

// Bytes the process passed to read system calls so far (rchar of /proc/self/io).
std::int64_t bytesReadByProcess() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::int64_t value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  return 0;
}

constexpr int kFloorRuns = 5;

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Measures `detect` (one detection, given whether the timing is on) and reports the counters.
template <typename Detect>
void measure(benchmark::State& state, SyncedWorld& world, int files, Detect detect) {
  // The floors are medians of as many runs as a detection usually gets, as its time is: one run
  // of find or of the fetch varies by a third on a shared machine.
  std::vector<double> findRuns;
  for (int run = 0; run < kFloorRuns; ++run) {
    findRuns.push_back(std::chrono::duration<double, std::milli>(
                           timeProgram({"find", world.syncDirectory().string(), "-printf", "%i %T@\\n"}, "/dev/null"))
                           .count());
  }

  // The iteration that grew the most: the first, before the heap holds memory from earlier ones.
  std::int64_t beforeKib = 0;
  std::int64_t peakKib = 0;
  std::uint64_t filesRead = 0;
  std::vector<double> detectionMs;
  for (auto _ : state) {
    state.PauseTiming();
    resetPeakResident();
    const std::int64_t before = peakResidentKib();
    state.ResumeTiming();
    const auto started = std::chrono::steady_clock::now();
    const auto [changes, read] = detect();
    detectionMs.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
    state.PauseTiming();
    filesRead += read;
    const std::int64_t peak = peakResidentKib();
    if (peak - before > peakKib - beforeKib) {
      beforeKib = before;
      peakKib = peak;
    }
    if (changes != 0) state.SkipWithError("an unchanged folder gave changes");
    state.ResumeTiming();
  }
  state.counters["files"] = files;
  state.counters["files_read"] = benchmark::Counter(static_cast<double>(filesRead), benchmark::Counter::kAvgIterations);
  // What the process (the service's records included) held before the detection started, and its
  // peak during the detection.
  state.counters["rss_before_MiB"] = static_cast<double>(beforeKib) / 1024.0;
  state.counters["peak_rss_MiB"] = static_cast<double>(peakKib) / 1024.0;
  const double findMs = median(findRuns);
  state.counters["find_ms"] = findMs;
  state.counters["peak_KiB_per_item"] = static_cast<double>(peakKib - beforeKib) / files;

  // What one more detection reads (read system calls of the whole process: the store file, and the
  // files it hashes), after the ones above.
  const std::int64_t readBefore = bytesReadByProcess();
  const auto [changes, read] = detect();
  state.counters["second_pass_read_KiB"] = static_cast<double>(bytesReadByProcess() - readBefore) / 1024.0;
  state.counters["second_pass_files_read"] = static_cast<double>(read);
  if (changes != 0) state.SkipWithError("an unchanged folder gave changes");

  std::vector<SyncedWorld::Phases> phaseRuns;
  for (int run = 0; run < kFloorRuns; ++run) phaseRuns.push_back(world.timePhases());
  const auto medianOf = [&](double SyncedWorld::Phases::*phase) {
    std::vector<double> runs;
    for (const auto& phases : phaseRuns) runs.push_back(phases.*phase);
    return median(runs);
  };
  SyncedWorld::Phases phases;
  phases.listingMs = medianOf(&SyncedWorld::Phases::listingMs);
  phases.storeLoadsMs = medianOf(&SyncedWorld::Phases::storeLoadsMs);
  phases.serverCallsMs = medianOf(&SyncedWorld::Phases::serverCallsMs);
  phases.rawFetchMs = medianOf(&SyncedWorld::Phases::rawFetchMs);
  state.counters["listing_ms"] = phases.listingMs;
  state.counters["store_loads_ms"] = phases.storeLoadsMs;
  state.counters["server_calls_ms"] = phases.serverCallsMs;
  state.counters["raw_fetch_ms"] = phases.rawFetchMs;
  // A whole detection (the median of the timed ones) against walking the tree and fetching the
  // lists undecoded.
  const double detection = median(detectionMs);
  state.counters["detection_ms"] = detection;
  state.counters["over_find_and_raw_fetch"] = detection / (findMs + phases.rawFetchMs);
}

struct Detected {
  std::size_t changes;
  std::uint64_t filesRead;
};

// Files that came down from the server: the date short cut spares every hash.
void BM_detectUnchangedFolder(benchmark::State& state) {
  const int files = static_cast<int>(state.range(0));
  LogOutput::shared().setBackend(std::make_shared<DiscardingLog>());
  SyncedWorld world(files, RowDates::downloaded);
  const auto hashes = world.startHashCache();
  measure(state, world, files, [&] {
    const auto readBefore = hashes->filesRead();
    const std::size_t changes = world.detect(*hashes);
    return Detected{changes, hashes->filesRead() - readBefore};
  });
}

// The first detection ever hashes every file and keeps the hashes in the store file; reported as
// first_detection_ms.
std::unique_ptr<FileHashCache> hashEveryUploadedFile(benchmark::State& state, SyncedWorld& world) {
  auto hashes = world.startHashCache();
  const auto start = std::chrono::steady_clock::now();
  if (world.detect(*hashes) != 0) state.SkipWithError("an unchanged folder gave changes");
  state.counters["first_detection_ms"] =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  return hashes;
}

// Files uploaded from this machine, the first detection after a start: a new hash cache, loaded
// from the store file.
void BM_detectUploadedFolderAfterStart(benchmark::State& state) {
  const int files = static_cast<int>(state.range(0));
  LogOutput::shared().setBackend(std::make_shared<DiscardingLog>());
  SyncedWorld world(files, RowDates::uploaded);
  hashEveryUploadedFile(state, world);
  measure(state, world, files, [&] {
    const auto hashes = world.startHashCache();
    const std::size_t changes = world.detect(*hashes);
    return Detected{changes, hashes->filesRead()};
  });
}

// Files uploaded from this machine, a later detection of the same process.
void BM_detectUploadedFolderAgain(benchmark::State& state) {
  const int files = static_cast<int>(state.range(0));
  LogOutput::shared().setBackend(std::make_shared<DiscardingLog>());
  SyncedWorld world(files, RowDates::uploaded);
  const auto hashes = hashEveryUploadedFile(state, world);
  measure(state, world, files, [&] {
    const auto readBefore = hashes->filesRead();
    const std::size_t changes = world.detect(*hashes);
    return Detected{changes, hashes->filesRead() - readBefore};
  });
}

BENCHMARK(BM_detectUnchangedFolder)
    ->Arg(10000)
    ->Arg(30000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3.0);
BENCHMARK(BM_detectUploadedFolderAfterStart)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3.0);
BENCHMARK(BM_detectUploadedFolderAgain)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3.0);

// Files detection must hash: n files of 1 MiB ($TESSARY_BENCH_CHANGED_BYTES) edited after their
// upload, detected with no hash known (as after a start that kept none), so that detection hashes
// every file, on one thread per core, and finds each changed. Beside it, `openssl dgst -sha256` over the same files, as many
// processes at once as detection uses threads, each over its share of the files; both read the files from the page cache (written just
// before, and read once before timing). Reported: both rates and `rate_over_openssl`.
void BM_hashChangedFiles(benchmark::State& state) {
  const int files = static_cast<int>(state.range(0));
  const char* configured = ::getenv("TESSARY_BENCH_CHANGED_BYTES");
  const std::size_t bytes = configured ? std::strtoull(configured, nullptr, 10) : std::size_t{1} << 20;
  LogOutput::shared().setBackend(std::make_shared<DiscardingLog>());
  SyncedWorld world(files, RowDates::uploaded, bytes);
  const std::vector<std::string> paths = world.filePaths();
  // As many openssl processes at once as detection hashes on threads, each over its share.
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  const auto openssl = [&] {
    const auto started = std::chrono::steady_clock::now();
    {
      std::vector<std::jthread> processes;
      for (unsigned share = 0; share < threads; ++share) {
        processes.emplace_back([&, share] {
          std::vector<std::string> arguments = {"openssl", "dgst", "-sha256"};
          for (std::size_t index = share; index < paths.size(); index += threads) arguments.push_back(paths[index]);
          runProgram(arguments, "/dev/null");
        });
      }
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  };
  openssl();  // into the page cache

  std::vector<double> detectionSeconds;
  std::uint64_t filesRead = 0;
  for (auto _ : state) {
    const auto hashes = world.emptyHashCache();
    const auto started = std::chrono::steady_clock::now();
    const std::size_t changes = world.detect(*hashes);
    detectionSeconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    filesRead = hashes->filesRead();
    if (changes != static_cast<std::size_t>(files)) state.SkipWithError("not every edited file was found changed");
  }
  std::vector<double> opensslSeconds;
  for (int run = 0; run < 3; ++run) opensslSeconds.push_back(openssl());
  std::sort(detectionSeconds.begin(), detectionSeconds.end());
  std::sort(opensslSeconds.begin(), opensslSeconds.end());
  const double detection = detectionSeconds[detectionSeconds.size() / 2];
  const double dgst = opensslSeconds[opensslSeconds.size() / 2];
  const double totalMiB = static_cast<double>(bytes) * files / (1 << 20);
  state.counters["files"] = files;
  state.counters["files_read"] = static_cast<double>(filesRead);
  state.counters["threads"] = threads;
  state.counters["detection_s"] = detection;
  state.counters["openssl_s"] = dgst;
  state.counters["detection_MiB_per_s"] = totalMiB / detection;
  state.counters["openssl_MiB_per_s"] = totalMiB / dgst;
  state.counters["rate_over_openssl"] = dgst / detection;
}

BENCHMARK(BM_hashChangedFiles)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The listing alone: n files in 100 project folders, half of them one folder deeper, as above. Its
// share of a whole detection is small, so a change to it shows here rather than in the run above.
void BM_listSyncFolder(benchmark::State& state) {
  const int files = static_cast<int>(state.range(0));
  const ScratchFolder folder("tessary-list-bench");
  const auto syncDirectory = folder.path() / "Tessary";
  const int perProject = files / kProjects;
  for (int p = 0; p < kProjects; ++p) {
    const auto projectFolder = syncDirectory / ("Project " + std::to_string(p));
    std::filesystem::create_directories(projectFolder / "takes");
    for (int f = 0; f < perProject; ++f) {
      std::ofstream(projectFolder / ((f % 2 ? "takes/" : "") + std::string("file-") + std::to_string(f) + ".wav"))
          << f;
    }
  }
  std::size_t listed = 0;
  for (auto _ : state) {
    const AllDiskItems items = AllDiskItems::enumerate(syncDirectory);
    listed = 0;
    for (const auto& project : items.projects) listed += project.assets.size();
  }
  if (listed != static_cast<std::size_t>(perProject * kProjects)) state.SkipWithError("the listing missed files");
  state.counters["files"] = files;
}

BENCHMARK(BM_listSyncFolder)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace
}  // namespace tessary::bench
