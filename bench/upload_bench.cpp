// One upload of a 500 MB file ($TESSARY_BENCH_UPLOAD_BYTES for another size) to the service
// stand-in, beside `curl -F file=@...` uploading the same file to the same service. The service
// runs as its own program (tessary-devservice), so that its buffers and threads are not counted in
// what is measured here, the client's own peak resident memory during the upload. curl's peak is its own process's, sampled while it runs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "api/access_provider.h"
#include "api/assets.h"
#include "api/request_core.h"
#include "bench/bench_fakes.h"
#include "bench/bench_support.h"
#include "bench/service_program.h"
#include "foundation/environment_based_config.h"
#include "foundation/log_output.h"
#include "platform/http/curl_http_client.h"

namespace tessary::bench {
namespace {

std::uint64_t uploadSize() {
  const char* configured = ::getenv("TESSARY_BENCH_UPLOAD_BYTES");
  return configured ? std::strtoull(configured, nullptr, 10) : 500000000;
}

// The file, the service and the client that both benchmarks share, made on first use.
class UploadWorld {
 public:
  static UploadWorld& shared() {
    static UploadWorld world;
    return world;
  }

  const std::filesystem::path& file() const { return file_; }
  std::uint64_t size() const { return size_; }
  const std::string& assetsUrl() const { return assetsUrl_; }
  const Api::RequestCore& api() const { return *api_; }

  // Each upload is deleted again, so that the service's memory does not grow run by run.
  void deleteAllAssets() const {
    for (const auto& asset : Api::Assets::list(*api_).assets) Api::Assets::delete_(*api_, asset.assetId);
  }

 private:
  UploadWorld() : folder_("tessary-upload-bench"), file_(folder_.path() / "upload.bin"), size_(uploadSize()) {
    LogOutput::shared().setBackend(std::make_shared<DiscardingLog>());
    std::mt19937_64 random(20240501);
    std::vector<std::uint64_t> block(1 << 17);
    std::ofstream out(file_, std::ios::binary);
    for (std::uint64_t written = 0; written < size_;) {
      for (auto& word : block) word = random();
      const auto chunk = std::min<std::uint64_t>(block.size() * sizeof(std::uint64_t), size_ - written);
      out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(chunk));
      written += chunk;
    }
    out.close();
    config_.apiBaseUrl = service_.baseUrl();
    api_ = std::make_unique<Api::RequestCore>(config_, access_, http_);
    assetsUrl_ = api_->baseUrl() + "/assets";
  }

  ScratchFolder folder_;
  std::filesystem::path file_;
  std::uint64_t size_;
  ServiceProgram service_{TESSARY_DEVSERVICE_PROGRAM};
  EnvironmentBasedConfig config_ = EnvironmentBasedConfig::current();
  BenchAccess access_;
  platform::http::CurlHttpClient http_;
  std::unique_ptr<Api::RequestCore> api_;
  std::string assetsUrl_;
};

void BM_uploadFile(benchmark::State& state) {
  const auto& world = UploadWorld::shared();
  // The run that grew the most.
  std::int64_t beforeKib = 0;
  std::int64_t peakKib = 0;
  for (auto _ : state) {
    state.PauseTiming();
    resetPeakResident();
    const std::int64_t before = peakResidentKib();
    state.ResumeTiming();
    const auto created = Api::Assets::create(
        world.api(), {Api::Assets::Models::MultipartFile::fromFile(world.file()), "upload.bin"});
    state.PauseTiming();
    const std::int64_t peak = peakResidentKib();
    if (peak - before >= peakKib - beforeKib) {
      beforeKib = before;
      peakKib = peak;
    }
    world.deleteAllAssets();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * world.size()));
  state.counters["rss_before_MiB"] = static_cast<double>(beforeKib) / 1024.0;
  state.counters["peak_rss_MiB"] = static_cast<double>(peakKib) / 1024.0;
}

void BM_curlUpload(benchmark::State& state) {
  const auto& world = UploadWorld::shared();
  const std::vector<std::string> command{"curl", "-sSf", "-o", "/dev/null", "-H",
                                         std::string("Authorization: Bearer ") + kBenchToken, "-F",
                                         "file=@" + world.file().string(), world.assetsUrl()};
  std::int64_t peakKib = 0;
  for (auto _ : state) {
    peakKib = std::max(peakKib, runProgramMeasuringPeakKib(command, "/dev/null"));
    state.PauseTiming();
    world.deleteAllAssets();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * world.size()));
  state.counters["peak_rss_MiB"] = static_cast<double>(peakKib) / 1024.0;
}

BENCHMARK(BM_uploadFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_curlUpload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace tessary::bench
