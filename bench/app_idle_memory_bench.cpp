// The real app's resident memory at rest: signed out, a while after a first sync of N small server
// files (1 000, 10 000 and 50 000; $TESSARY_BENCH_APP_FILES for one other count), and a while after
// 60 further edits made a few at a time, as a user makes them. Driven as the end-to-end tests drive
// the app: the tessary-devservice program seeded with N files in projects, the user signed in by
// tessary-e2e-sign-in, then the tessary program started on the empty sync folder. Each round of
// edits changes one file in the sync folder (which wakes the app's folder watch) and the rest on the
// service; a round ends when the app has sent the local edits up, written the service's edits into
// place and finished every pass it started.
//
// Memory is read from outside: VmRSS and VmHWM of /proc/<pid>/status and the anonymous share of
// /proc/<pid>/smaps_rollup. The goal printed beside each figure: the signed-out app plus 1 KiB per
// synced item, and 10% above that after the edits.
//
// $TESSARY_BENCH_SETTLE_S sets how long the app rests before each reading (default 120 s),
// $TESSARY_BENCH_EDITS how many edits are made (default 60) and $TESSARY_BENCH_EDITS_PER_PASS how
// many in each round (default 3, the first of them in the sync folder). With
// $TESSARY_BENCH_MALLOC_STATS=1 each reading also asks the app's malloc, through gdb, what it has
// in use and what it holds.
// Needs a desktop of its own: run it through tests/e2e/in_desktop_session.sh (see the README), from
// a build whose service addresses are loopback ones (the `bench` preset).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/app_sync_progress.h"
#include "bench/bench_support.h"
#include "bench/process_memory.h"
#include "platform/crypto/sha256.h"
#include "tests/e2e/app_session.h"
#include "tests/e2e/devservice_process.h"
#include "tests/e2e/e2e_settings.h"
#include "tests/e2e/sync_views.h"

namespace tessary::bench {
namespace {

using SteadyClock = std::chrono::steady_clock;

// A first sync of 50 000 files takes a few minutes on a loaded machine; past this the run failed.
constexpr std::chrono::minutes kSyncBound{30};
// A round of edits waits for the folder watch's latency, the pass's 10 s wait and the pass itself.
constexpr std::chrono::minutes kRoundBound{5};
// Files per project on the service, as a project of a few hundred takes.
constexpr int kFilesPerProject = 500;
// Files per folder inside a project.
constexpr int kFilesPerFolder = 50;
constexpr double kKibPerMib = 1024.0;

int setting(const char* name, int fallback) {
  const char* text = ::getenv(name);
  return text && *text ? std::atoi(text) : fallback;
}

std::chrono::seconds settleTime() { return std::chrono::seconds(setting("TESSARY_BENCH_SETTLE_S", 120)); }

std::string projectName(int file) { return "session-" + std::to_string(file / kFilesPerProject); }

std::string fileInProject(int file) {
  return "roll-" + std::to_string(file % kFilesPerProject / kFilesPerFolder) + "/take-" + std::to_string(file) + ".txt";
}

std::string pathBelowSyncFolder(int file) { return projectName(file) + "/" + fileInProject(file); }

std::string firstContent(int file) { return "take " + std::to_string(file) + " of the session\n"; }

std::string editedContent(int edit, const char* where) {
  return "edit " + std::to_string(edit) + " made " + where + ", a little longer than the take\n";
}

// The bytes of a file, or nullopt when it cannot be read.
std::optional<std::string> fileBytes(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(file), {});
}

struct Reading {
  double residentMib = 0;
  double anonymousMib = 0;
  double peakMib = 0;
  // From the app's own malloc, with $TESSARY_BENCH_MALLOC_STATS=1; else -1.
  double mallocInUseMib = -1;
  double mallocHeldMib = -1;  // what malloc has from the system, in use or free
};

// The byte count of the line `name` ("in use bytes") that follows the last `Total (incl. mmap):`
// of malloc_stats' report in `output`; -1 when there is none.
double mallocStatsMib(const std::string& output, const std::string& name) {
  const auto total = output.rfind("Total (incl. mmap):");
  if (total == std::string::npos) return -1;
  const auto line = output.find(name, total);
  const auto equals = output.find('=', line);
  if (line == std::string::npos || equals == std::string::npos) return -1;
  return std::strtod(output.c_str() + equals + 1, nullptr) / kKibPerMib / kKibPerMib;
}

// Has the app's malloc report its arenas on its standard error (malloc_stats, called through gdb: it
// stops the app for a moment, and its main loop may warn that a poll was interrupted), and reads
// the totals from the app's output.
void addMallocStats(const e2e::AppSession& session, Reading& reading) {
  try {
    runProgram({"gdb", "-p", std::to_string(session.appPid()), "-batch", "-ex", "call (void)malloc_stats()"},
               "/dev/null");
  } catch (const std::runtime_error&) {
    // gdb reports a failure when it cannot restore a register set it does not need; the report
    // has been written by then, and is looked for below.
  }
  const std::string output = session.outputSinceLaunch();
  reading.mallocInUseMib = mallocStatsMib(output, "in use bytes");
  reading.mallocHeldMib = mallocStatsMib(output, "system bytes");
}

std::optional<Reading> readApp(const e2e::AppSession& session) {
  const auto memory = readProcessMemory(session.appPid());
  if (!memory) return std::nullopt;
  Reading reading{memory->residentKib / kKibPerMib, memory->anonymousKib / kKibPerMib,
                  memory->residentPeakKib / kKibPerMib};
  if (setting("TESSARY_BENCH_MALLOC_STATS", 0) == 1) addMallocStats(session, reading);
  return reading;
}

// The app started signed out and left at rest, read once per process (it does not depend on the
// files on the service). Needs the service running: the app asks it for the supported versions.
std::optional<Reading> signedOutReading() {
  static std::optional<Reading> reading = [] {
    e2e::AppSession session;
    session.startApp();
    std::this_thread::sleep_for(settleTime());
    auto read = session.appRunning() ? readApp(session) : std::nullopt;
    session.stopApp(SIGTERM);
    return read;
  }();
  return reading;
}

struct ServiceFile {
  std::string assetId;
  std::string path;  // below the sync folder
};

// One round of edits: `local` are changed in the sync folder, `server` on the service.
struct Round {
  std::vector<int> local;
  std::vector<int> server;
};

std::vector<Round> editRounds(int files) {
  const int edits = std::min(setting("TESSARY_BENCH_EDITS", 60), files);
  const int perRound = std::max(1, setting("TESSARY_BENCH_EDITS_PER_PASS", 3));
  std::vector<Round> rounds;
  for (int edit = 0; edit < edits; ++edit) {
    // Spread over the files (7919 is a prime, so no file is edited twice while edits < files).
    const int file = static_cast<int>((static_cast<long long>(edit) * 7919 + 13) % files);
    if (edit % perRound == 0) {
      rounds.emplace_back();
      rounds.back().local.push_back(file);
    } else {
      rounds.back().server.push_back(file);
    }
  }
  return rounds;
}

// The app has sent every local edit of the round up as a new version, holds every edit of the
// service in its sync folder, and has finished every pass it started.
bool roundDone(e2e::AppSession& session, e2e::DevserviceProcess& service, const Round& round,
               const std::vector<ServiceFile>& serviceFiles, const std::vector<std::string>& serverContents) {
  if (!session.idle()) return false;
  for (std::size_t i = 0; i < round.server.size(); ++i) {
    if (fileBytes(session.syncFolder() / serviceFiles[round.server[i]].path) != serverContents[i]) return false;
  }
  const auto uploads = service.fileBodyRequests();
  for (const int file : round.local) {
    const std::string versions = "/assets/" + serviceFiles[file].assetId + "/versions";
    const bool sent = std::any_of(uploads.begin(), uploads.end(), [&](const std::string& request) {
      return request.starts_with("POST ") && request.find(versions) != std::string::npos;
    });
    if (!sent) return false;
  }
  return session.idle();
}

void BM_appIdleMemory(benchmark::State& state) {
  if (!::getenv("DISPLAY") || !::getenv("TESSARY_TEST_KEYRING")) {
    state.SkipWithError("run it in a desktop of its own: tests/e2e/in_desktop_session.sh <source folder> <this program>");
    return;
  }
  const int files = static_cast<int>(state.range(0));
  for (auto _ : state) {
    e2e::AppSession session;
    e2e::DevserviceProcess service(TESSARY_DEVSERVICE_PROGRAM, session.workFolder() / "devservice.out");
    service.seedUser(e2e::kUserId, e2e::kReaderToken);
    std::vector<ServiceFile> serviceFiles;
    e2e::FileTable expected;
    std::string projectId;
    for (int i = 0; i < files; ++i) {
      if (i % kFilesPerProject == 0) projectId = service.seedProject(e2e::kUserId, projectName(i));
      serviceFiles.push_back({service.seedAsset(e2e::kUserId, projectId, fileInProject(i), firstContent(i)),
                              pathBelowSyncFolder(i)});
      expected[pathBelowSyncFolder(i)] = platform::crypto::sha256Hex(firstContent(i));
    }

    const auto signedOut = signedOutReading();
    if (!signedOut) {
      state.SkipWithError("the signed-out app could not be read (did it end?)");
      return;
    }

    if (!session.signIn()) {
      state.SkipWithError(("the sign-in failed:\n" + session.appOutput()).c_str());
      return;
    }
    const auto started = SteadyClock::now();
    session.startApp();
    if (!waitForFirstSync(session, expected, kSyncBound)) {
      state.SkipWithError(("the app did not sync every file:\n" + session.appOutput()).c_str());
      return;
    }
    const double syncSeconds = std::chrono::duration<double>(SteadyClock::now() - started).count();
    std::this_thread::sleep_for(settleTime());
    const auto synced = readApp(session);
    if (!synced) {
      state.SkipWithError(("the app ended after its first sync:\n" + session.appOutput()).c_str());
      return;
    }

    const auto rounds = editRounds(files);
    int edit = 0;
    for (const auto& round : rounds) {
      service.clearRequests();
      for (const int file : round.local) {
        const std::string content = editedContent(edit++, "here");
        std::ofstream(session.syncFolder() / serviceFiles[file].path, std::ios::binary | std::ios::trunc) << content;
        expected[serviceFiles[file].path] = platform::crypto::sha256Hex(content);
      }
      std::vector<std::string> serverContents;
      for (const int file : round.server) {
        serverContents.push_back(editedContent(edit++, "on the service"));
        service.changeAsset(serviceFiles[file].assetId, std::nullopt, serverContents.back());
        expected[serviceFiles[file].path] = platform::crypto::sha256Hex(serverContents.back());
      }
      const auto deadline = SteadyClock::now() + kRoundBound;
      while (!roundDone(session, service, round, serviceFiles, serverContents)) {
        if (SteadyClock::now() >= deadline || !session.appRunning()) {
          state.SkipWithError(("a round of edits did not sync:\n" + session.appOutput()).c_str());
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
      }
    }
    std::this_thread::sleep_for(settleTime());
    const auto edited = readApp(session);
    if (!edited) {
      state.SkipWithError(("the app ended after the edits:\n" + session.appOutput()).c_str());
      return;
    }
    const std::size_t passes = session.passesCompleted();
    session.stopApp(SIGTERM);
    if (e2e::diskFiles(session.syncFolder()) != expected) {
      state.SkipWithError("the sync folder does not hold every file with its last bytes, and nothing else");
      return;
    }

    const double goalMib = signedOut->residentMib + files / kKibPerMib;
    state.counters["files"] = files;
    state.counters["edits"] = edit;
    state.counters["passes"] = static_cast<double>(passes);
    state.counters["sync_s"] = syncSeconds;
    state.counters["signed_out_MiB"] = signedOut->residentMib;
    state.counters["signed_out_anon_MiB"] = signedOut->anonymousMib;
    state.counters["synced_MiB"] = synced->residentMib;
    state.counters["synced_anon_MiB"] = synced->anonymousMib;
    state.counters["goal_MiB"] = goalMib;
    state.counters["synced_over_goal"] = synced->residentMib / goalMib;
    state.counters["edited_MiB"] = edited->residentMib;
    state.counters["edited_anon_MiB"] = edited->anonymousMib;
    state.counters["edited_goal_MiB"] = 1.1 * goalMib;
    state.counters["edited_over_goal"] = edited->residentMib / (1.1 * goalMib);
    state.counters["peak_MiB"] = edited->peakMib;
    if (synced->mallocInUseMib >= 0) {
      state.counters["signed_out_malloc_in_use_MiB"] = signedOut->mallocInUseMib;
      state.counters["signed_out_malloc_held_MiB"] = signedOut->mallocHeldMib;
      state.counters["synced_malloc_in_use_MiB"] = synced->mallocInUseMib;
      state.counters["synced_malloc_held_MiB"] = synced->mallocHeldMib;
      state.counters["edited_malloc_in_use_MiB"] = edited->mallocInUseMib;
      state.counters["edited_malloc_held_MiB"] = edited->mallocHeldMib;
    }
  }
}

void fileCounts(benchmark::internal::Benchmark* benchmark) {
  const char* configured = ::getenv("TESSARY_BENCH_APP_FILES");
  if (configured && *configured) {
    benchmark->Arg(std::atoi(configured));
  } else {
    benchmark->Arg(1000)->Arg(10000)->Arg(50000);
  }
}

BENCHMARK(BM_appIdleMemory)->Apply(fileCounts)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace tessary::bench
