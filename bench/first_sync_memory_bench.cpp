// The client's memory during one whole first sync pass in each direction (SyncPass::run with the
// real detector, store, hash cache and changes), at 10 000, 50 000 and 100 000 files
// ($TESSARY_BENCH_PEAK_FILES for one other count):
// - BM_firstSyncPeakOfServerFiles: that many small scraps on the server, downloaded into an empty
//   sync folder with an empty store;
// - BM_firstSyncPeakOfNewFiles: that many new small files at the top of the sync folder, uploaded.
// The service stand-in runs as its own program (tessary-devservice), so that its records, buffers
// and threads are not counted as the client's: everything this process holds is the client's.
// Reported: the process's resident memory before the pass (`rss_before_MiB`, the bench's own code
// and the objects the app has before its first sync) and its high-water mark during the pass
// (`peak_MiB`), the blocks the process asked the heap for during the pass per file
// (`allocations_per_file`, counted by allocation_counter.cpp on every thread) and the pass's time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "bench/allocation_counter.h"
#include "bench/bench_fakes.h"
#include "bench/bench_support.h"
#include "bench/first_sync_world.h"
#include "bench/service_program.h"
#include "foundation/log_output.h"

namespace tessary::bench {
namespace {

std::string scrapName(int index) { return "scrap-" + std::to_string(index) + ".txt"; }

std::string scrapContent(int index) { return "take " + std::to_string(index) + " of the session\n"; }

int filesWithTheirBytes(const std::filesystem::path& folder, int files) {
  int matching = 0;
  for (int i = 0; i < files; ++i) {
    std::ifstream in(folder / scrapName(i), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (text.str() == scrapContent(i)) ++matching;
  }
  return matching;
}

// Runs the pass once, measured; false, with the benchmark skipped, when not every file ends with a
// synced row.
bool runMeasuredPass(benchmark::State& state, const FirstSyncFolders& folders, const ServiceProgram& service,
                     int files) {
  FirstSyncPass pass(folders, service.baseUrl());
  flushFileSystem(folders.scratch());
  resetPeakResident();
  const std::int64_t beforeKib = peakResidentKib();
  const std::uint64_t allocationsBefore = allocationCalls();
  const auto started = std::chrono::steady_clock::now();
  state.ResumeTiming();
  pass.run();
  state.PauseTiming();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const std::uint64_t allocations = allocationCalls() - allocationsBefore;
  const std::int64_t peakKib = peakResidentKib();
  const std::size_t synced = pass.syncedScrapRows();
  if (synced != static_cast<std::size_t>(files)) {
    state.SkipWithError(("the pass synced " + std::to_string(synced) + " of the files").c_str());
    return false;
  }
  state.counters["files"] = files;
  state.counters["rss_before_MiB"] = static_cast<double>(beforeKib) / 1024.0;
  state.counters["peak_MiB"] = static_cast<double>(peakKib) / 1024.0;
  state.counters["allocations_per_file"] = static_cast<double>(allocations) / files;
  state.counters["pass_s"] = seconds;
  return true;
}

void BM_firstSyncPeakOfServerFiles(benchmark::State& state) {
  LogOutput::shared().setBackend(std::make_shared<DiscardingLog>());
  const int files = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    ServiceProgram service(TESSARY_DEVSERVICE_PROGRAM);
    for (int i = 0; i < files; ++i) service.seedScrap(scrapName(i), scrapContent(i));
    FirstSyncFolders folders;
    if (!runMeasuredPass(state, folders, service, files)) return;
    const int downloaded = filesWithTheirBytes(folders.syncDirectory(), files);
    if (downloaded != files) {
      state.SkipWithError(("the pass put " + std::to_string(downloaded) + " of the files with their bytes").c_str());
      return;
    }
    state.ResumeTiming();
  }
}

void BM_firstSyncPeakOfNewFiles(benchmark::State& state) {
  LogOutput::shared().setBackend(std::make_shared<DiscardingLog>());
  const int files = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    ServiceProgram service(TESSARY_DEVSERVICE_PROGRAM);
    FirstSyncFolders folders;
    for (int i = 0; i < files; ++i) {
      std::ofstream(folders.syncDirectory() / scrapName(i), std::ios::binary) << scrapContent(i);
    }
    if (!runMeasuredPass(state, folders, service, files)) return;
    state.ResumeTiming();
  }
}

void fileCounts(benchmark::internal::Benchmark* benchmark) {
  const char* configured = ::getenv("TESSARY_BENCH_PEAK_FILES");
  if (configured && *configured) {
    benchmark->Arg(std::atoi(configured));
  } else {
    benchmark->Arg(10000)->Arg(50000)->Arg(100000);
  }
}

BENCHMARK(BM_firstSyncPeakOfServerFiles)->Apply(fileCounts)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_firstSyncPeakOfNewFiles)->Apply(fileCounts)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace tessary::bench
