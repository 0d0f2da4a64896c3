// The real app's first sync of N small server files (1 000 and 10 000; $TESSARY_BENCH_APP_FILES
// for one other count), driven as the end-to-end tests drive it: the tessary-devservice program
// seeded with N scraps, the user signed in by tessary-e2e-sign-in, then the tessary program started
// on the empty sync folder. Timed from the app's start until a pass has completed (its "Full sync
// completed" line, as the end-to-end tests wait for one) with every file on disk and "Synced" in
// the statuses it publishes. The bytes of every file are checked afterwards, outside the time.
// Needs a desktop of its own: run it through tests/e2e/in_desktop_session.sh (see the README), from
// a build whose service addresses are loopback ones (the `bench` preset).
#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>

#include "bench/app_sync_progress.h"
#include "platform/crypto/sha256.h"
#include "tests/e2e/app_session.h"
#include "tests/e2e/devservice_process.h"
#include "tests/e2e/e2e_settings.h"
#include "tests/e2e/sync_views.h"

namespace tessary::bench {
namespace {

using SteadyClock = std::chrono::steady_clock;

// A first sync of 10 000 files takes well under this on a loaded machine; past it the run failed.
constexpr std::chrono::minutes kSyncBound{20};

std::string scrapName(int index) { return "scrap-" + std::to_string(index) + ".txt"; }

std::string scrapContent(int index) { return "take " + std::to_string(index) + " of the session\n"; }

void BM_appFirstSyncOfServerFiles(benchmark::State& state) {
  if (!::getenv("DISPLAY") || !::getenv("TESSARY_TEST_KEYRING")) {
    state.SkipWithError("run it in a desktop of its own: tests/e2e/in_desktop_session.sh <source folder> <this program>");
    return;
  }
  const int files = static_cast<int>(state.range(0));
  double syncSeconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    e2e::AppSession session;
    e2e::DevserviceProcess service(TESSARY_DEVSERVICE_PROGRAM, session.workFolder() / "devservice.out");
    service.seedUser(e2e::kUserId, e2e::kReaderToken);
    e2e::FileTable expected;
    for (int i = 0; i < files; ++i) {
      service.seedAsset(e2e::kUserId, "", scrapName(i), scrapContent(i));
      expected[scrapName(i)] = platform::crypto::sha256Hex(scrapContent(i));
    }
    if (!session.signIn()) {
      state.SkipWithError(("the sign-in failed:\n" + session.appOutput()).c_str());
      return;
    }
    state.ResumeTiming();
    const auto started = SteadyClock::now();
    session.startApp();
    const bool synced = waitForFirstSync(session, expected, kSyncBound);
    syncSeconds += std::chrono::duration<double>(SteadyClock::now() - started).count();
    state.PauseTiming();
    if (!synced) {
      state.SkipWithError(("the app did not sync every file:\n" + session.appOutput()).c_str());
      return;
    }
    if (e2e::diskFiles(session.syncFolder()) != expected) {
      state.SkipWithError("the sync folder does not hold every file with its bytes, and nothing else");
      return;
    }
    session.stopApp(SIGTERM);
    state.ResumeTiming();
  }
  const auto iterations = static_cast<double>(state.iterations());
  state.counters["files"] = files;
  state.counters["sync_s"] = syncSeconds / iterations;
  state.counters["per_file_ms"] = 1000 * syncSeconds / iterations / files;
}

void fileCounts(benchmark::internal::Benchmark* benchmark) {
  const char* configured = ::getenv("TESSARY_BENCH_APP_FILES");
  if (configured && *configured) {
    benchmark->Arg(std::atoi(configured));
  } else {
    benchmark->Arg(1000)->Arg(10000);
  }
}

BENCHMARK(BM_appFirstSyncOfServerFiles)->Apply(fileCounts)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace tessary::bench
