// The first sync of a folder in both directions, one real sync pass each (SyncPass::run with the
// real detector, store, hash cache and changes) against an in-process devservice:
// - BM_firstSyncOfNewFiles: 10 000 new small local files as scraps at the top of the sync folder,
//   which the pass uploads;
// - BM_firstSyncOfServerFiles: 10 000 small scraps on the server, which the pass downloads into an
//   empty sync folder with an empty store.
// $TESSARY_BENCH_NEW_FILES sets another count, $TESSARY_BENCH_LATENCY_MS a latency for every answer
// of the service stand-in (the pass's and curl's alike), as of a distant server.
// Beside each pass, one curl process makes the same transfers one after the other over one kept
// connection (a `next` per file in its config file, so that no process start is counted). Reported:
// the pass's wall time, curl's, and their ratio. Each timed step starts once what was written
// before it is on disk. Downloads also have a durable floor, since curl flushes nothing: the same
// files fetched, each written to a temporary file, flushed to disk and renamed into place (as the
// pass does before a row says "Synced") by as many threads as the pass runs transfers.
#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "bench/bench_fakes.h"
#include "bench/bench_support.h"
#include "bench/first_sync_world.h"
#include "foundation/log_output.h"
#include "sync/pass/sync_supervisor_dependencies.h"

namespace tessary::bench {
namespace {

int fileCount() {
  const char* configured = ::getenv("TESSARY_BENCH_NEW_FILES");
  return configured ? std::atoi(configured) : 10000;
}

std::string scrapName(int index) { return "scrap-" + std::to_string(index) + ".txt"; }

std::string scrapContent(int index) { return "take " + std::to_string(index) + " of the session\n"; }

void writeNewFiles(const FirstSyncWorld& world, int files) {
  for (int i = 0; i < files; ++i) {
    std::ofstream(world.syncDirectory() / scrapName(i), std::ios::binary) << scrapContent(i);
  }
}

std::string readWhole(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// How many of the files lie in `folder` with the bytes the service holds for them.
int filesWithTheirBytes(const std::filesystem::path& folder, int files) {
  int matching = 0;
  for (int i = 0; i < files; ++i) {
    if (readWhole(folder / scrapName(i)) == scrapContent(i)) ++matching;
  }
  return matching;
}

// The settings every transfer in curl's config file repeats: the bench user's bearer token as the
// client sends it, errors as failures. The service stand-in sets TCP_NODELAY, so a kept connection
// waits for no delayed acknowledgement.
void writeCurlTransferStart(std::ofstream& out, int index) {
  if (index > 0) out << "next\n";
  out << "silent\nshow-error\nfail\n"
      << "header = \"Authorization: Bearer " << kBenchToken << "\"\n";
}

// Uploads every file as the client does: POST <base>/assets with the multipart fields "file" (the
// file) and "filepath" (its path in the sync folder).
std::filesystem::path writeCurlUploads(FirstSyncWorld& world, int files) {
  const auto config = world.scratch() / "curl-uploads.conf";
  const std::string url = world.service().versionedBaseUrl() + "/assets";
  std::ofstream out(config);
  for (int i = 0; i < files; ++i) {
    writeCurlTransferStart(out, i);
    out << "form = \"file=@" << (world.syncDirectory() / scrapName(i)).string() << "\"\n"
        << "form = \"filepath=" << scrapName(i) << "\"\n"
        << "output = \"/dev/null\"\n"
        << "url = \"" << url << "\"\n";
  }
  return config;
}

// Fetches every file's address, as the asset lists hand it to the client, into `folder`.
std::filesystem::path writeCurlDownloads(FirstSyncWorld& world, const std::vector<std::string>& fileUrls,
                                         const std::filesystem::path& folder) {
  const auto config = world.scratch() / "curl-downloads.conf";
  std::ofstream out(config);
  for (std::size_t i = 0; i < fileUrls.size(); ++i) {
    writeCurlTransferStart(out, static_cast<int>(i));
    out << "output = \"" << (folder / scrapName(static_cast<int>(i))).string() << "\"\n"
        << "url = \"" << fileUrls[i] << "\"\n";
  }
  return config;
}

// Appends what curl hands over to the open file `fd` points to; a short write fails the transfer.
std::size_t writeToFile(char* data, std::size_t size, std::size_t count, void* fd) {
  const std::size_t bytes = size * count;
  return ::write(*static_cast<int*>(fd), data, bytes) == static_cast<ssize_t>(bytes) ? bytes : 0;
}

// Downloads every file into `folder` durably, as the pass must before a row says "Synced": fetched
// (libcurl, one kept connection per thread, the bearer token as curl's loop sends it) into a
// temporary file beside its destination, flushed (fsync), then renamed to its name. The files are
// shared out over `threads` threads, as the pass runs that many transfers at once. Answers how long
// that took; throws on a failed step.
std::chrono::duration<double> timeDurableDownloads(const std::vector<std::string>& fileUrls,
                                                   const std::filesystem::path& folder, int threads) {
  const int files = static_cast<int>(fileUrls.size());
  std::atomic<int> next{0};
  std::atomic<int> failure{0};
  const std::string authorization = std::string("Authorization: Bearer ") + kBenchToken;
  const auto downloadFiles = [&] {
    CURL* curl = ::curl_easy_init();
    curl_slist* headers = ::curl_slist_append(nullptr, authorization.c_str());
    ::curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    ::curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    ::curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeToFile);
    for (int i = next++; i < files && failure == 0; i = next++) {
      const auto destination = folder / scrapName(i);
      const auto temporary = (folder / scrapName(i)).concat(".part");
      int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (fd < 0) {
        failure = errno;
        break;
      }
      ::curl_easy_setopt(curl, CURLOPT_URL, fileUrls[static_cast<std::size_t>(i)].c_str());
      ::curl_easy_setopt(curl, CURLOPT_WRITEDATA, &fd);
      const bool fetched = ::curl_easy_perform(curl) == CURLE_OK;
      const bool flushed = fetched && ::fsync(fd) == 0;
      ::close(fd);
      if (!flushed) failure = fetched ? errno : EIO;
      else if (::rename(temporary.c_str(), destination.c_str()) != 0) failure = errno;
    }
    ::curl_slist_free_all(headers);
    ::curl_easy_cleanup(curl);
  };
  ::curl_global_init(CURL_GLOBAL_DEFAULT);  // counted: the pass's client has made this call too
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) workers.emplace_back(downloadFiles);
  for (auto& worker : workers) worker.join();
  const auto took = std::chrono::steady_clock::now() - start;
  ::curl_global_cleanup();
  if (failure != 0) throw std::system_error(failure, std::generic_category(), "durable download into " + folder.string());
  return took;
}

// One first pass over `world`, timed (the timing is paused when this is called and when it
// returns) and added to `seconds`; false, with the benchmark skipped, when not every file ends with
// a synced row.
bool runTimedPass(benchmark::State& state, FirstSyncWorld& world, int files, double& seconds) {
  FirstSyncPass pass(world);
  flushFileSystem(world.scratch());
  state.ResumeTiming();
  const auto started = std::chrono::steady_clock::now();
  pass.run();
  seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  state.PauseTiming();
  const std::size_t synced = pass.syncedScrapRows();
  if (synced != static_cast<std::size_t>(files)) {
    state.SkipWithError(("the pass synced " + std::to_string(synced) + " of the files").c_str());
    return false;
  }
  return true;
}

void reportRatio(benchmark::State& state, const char* ratioName, int files, double passSeconds, double curlSeconds) {
  const auto iterations = static_cast<double>(state.iterations());
  state.counters["files"] = files;
  state.counters["latency_ms"] = static_cast<double>(answerLatency().count());
  state.counters["pass_s"] = passSeconds / iterations;
  state.counters["curl_s"] = curlSeconds / iterations;
  state.counters[ratioName] = passSeconds / curlSeconds;
}

void BM_firstSyncOfNewFiles(benchmark::State& state) {
  LogOutput::shared().setBackend(std::make_shared<DiscardingLog>());
  const int files = fileCount();
  double passSeconds = 0;
  double curlSeconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    FirstSyncWorld passWorld;
    writeNewFiles(passWorld, files);
    if (!runTimedPass(state, passWorld, files, passSeconds)) return;

    // The same files, uploaded by curl to a service that has none of them yet.
    FirstSyncWorld curlWorld;
    writeNewFiles(curlWorld, files);
    const auto config = writeCurlUploads(curlWorld, files);
    flushFileSystem(curlWorld.scratch());
    curlSeconds += timeProgram({"curl", "--config", config.string()}, "/dev/null").count();
    std::size_t uploads = 0;
    for (const auto& request : curlWorld.service().requests()) {
      if (request.method == "POST" && request.target == "/v0.1/assets") ++uploads;
    }
    if (uploads != static_cast<std::size_t>(files)) {
      state.SkipWithError(("curl uploaded " + std::to_string(uploads) + " of the files").c_str());
      return;
    }
    state.ResumeTiming();
  }
  reportRatio(state, "upload_over_curl", files, passSeconds, curlSeconds);
}

void BM_firstSyncOfServerFiles(benchmark::State& state) {
  LogOutput::shared().setBackend(std::make_shared<DiscardingLog>());
  const int files = fileCount();
  double passSeconds = 0;
  double curlSeconds = 0;
  double durableSeconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    FirstSyncWorld world;
    std::vector<std::string> fileUrls;
    fileUrls.reserve(static_cast<std::size_t>(files));
    for (int i = 0; i < files; ++i) {
      const auto asset = world.service().seedAsset({.ownerId = kBenchUserId, .filepath = scrapName(i),
                                                    .content = scrapContent(i)});
      fileUrls.push_back(asset.at("files").at(0).at("url").get<std::string>());
    }
    if (!runTimedPass(state, world, files, passSeconds)) return;
    const int downloaded = filesWithTheirBytes(world.syncDirectory(), files);
    if (downloaded != files) {
      state.SkipWithError(("the pass put " + std::to_string(downloaded) + " of the files with their bytes").c_str());
      return;
    }

    // The same files, fetched by curl from the same service (its answers change nothing there).
    const auto curlFolder = world.scratch() / "curl-downloads";
    std::filesystem::create_directories(curlFolder);
    const auto config = writeCurlDownloads(world, fileUrls, curlFolder);
    flushFileSystem(world.scratch());
    curlSeconds += timeProgram({"curl", "--config", config.string()}, "/dev/null").count();
    const int fetched = filesWithTheirBytes(curlFolder, files);
    if (fetched != files) {
      state.SkipWithError(("curl fetched " + std::to_string(fetched) + " of the files with their bytes").c_str());
      return;
    }

    // The same files downloaded durably, each flushed and renamed into place, four at a time.
    const auto floorFolder = world.scratch() / "durable-floor";
    std::filesystem::create_directories(floorFolder);
    flushFileSystem(world.scratch());
    durableSeconds += timeDurableDownloads(fileUrls, floorFolder, static_cast<int>(kParallelTransfers)).count();
    const int written = filesWithTheirBytes(floorFolder, files);
    if (written != files) {
      state.SkipWithError(("the durable floor put " + std::to_string(written) + " of the files").c_str());
      return;
    }
    state.ResumeTiming();
  }
  reportRatio(state, "download_over_curl", files, passSeconds, curlSeconds);
  state.counters["durable_floor_s"] = durableSeconds / static_cast<double>(state.iterations());
  state.counters["download_over_durable_floor"] = passSeconds / durableSeconds;
}

BENCHMARK(BM_firstSyncOfNewFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_firstSyncOfServerFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace tessary::bench
