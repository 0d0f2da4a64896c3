// How fast the local-change test hashes a file, beside the machine's reference points on the same
// file: `openssl dgst -sha256` (OpenSSL with the CPU's SHA extensions, the practical limit) and
// coreutils `sha256sum`. The file is 1 GiB of varied bytes, $TESSARY_BENCH_HASH_BYTES to change it,
// written first so that every contender reads it from the page cache. A parallel case hashes as
// many bytes spread over one file per core, each hashed on a thread of its own, beside as many
// `openssl dgst` processes at once, each over its share of the files.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <functional>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "platform/crypto/file_sha256_hex.h"

namespace tessary::bench {
namespace {

std::uint64_t fileSize() {
  const char* configured = ::getenv("TESSARY_BENCH_HASH_BYTES");
  return configured ? std::strtoull(configured, nullptr, 10) : (std::uint64_t{1} << 30);
}

// `size` varied bytes, the same for the same seed.
void writeVariedBytes(const std::filesystem::path& path, std::uint64_t size, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  std::vector<std::uint64_t> block(1 << 17);
  std::ofstream out(path, std::ios::binary);
  for (std::uint64_t written = 0; written < size;) {
    for (auto& word : block) word = random();
    const auto chunk = std::min<std::uint64_t>(block.size() * sizeof(std::uint64_t), size - written);
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(chunk));
    written += chunk;
  }
}

// The one file every single-file benchmark of this run hashes, made on first use.
class HashedFile {
 public:
  static HashedFile& shared() {
    static HashedFile file;
    return file;
  }
  const std::filesystem::path& path() const { return path_; }
  std::uint64_t size() const { return size_; }
  // Both reference tools must agree with the function under test, or the timings mean nothing.
  const std::string& digest() const { return digest_; }

 private:
  HashedFile() : folder_("tessary-hash-bench"), path_(folder_.path() / "data.bin"), size_(fileSize()) {
    writeVariedBytes(path_, size_, 20240501);
    digest_ = platform::crypto::fileSha256Hex(path_);
  }

  ScratchFolder folder_;
  std::filesystem::path path_;
  std::uint64_t size_;
  std::string digest_;
};

// The first word of a tool's output (its digest), or of the word after "= " for openssl.
std::string digestFromOutput(const std::filesystem::path& output) {
  std::ifstream in(output);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (const auto equals = text.find("= "); equals != std::string::npos) text = text.substr(equals + 2);
  std::istringstream words(text);
  std::string first;
  words >> first;
  return first;
}

void BM_fileSha256Hex(benchmark::State& state) {
  const auto& file = HashedFile::shared();
  for (auto _ : state) {
    const std::string digest = platform::crypto::fileSha256Hex(file.path());
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}

void runTool(benchmark::State& state, const std::vector<std::string>& command) {
  const auto& file = HashedFile::shared();
  ScratchFolder scratch("tessary-hash-tool");
  const auto output = scratch.path() / "out.txt";
  std::vector<std::string> arguments = command;
  arguments.push_back(file.path().string());
  for (auto _ : state) runProgram(arguments, output);
  if (digestFromOutput(output) != file.digest()) state.SkipWithError("the tool's digest differs from fileSha256Hex");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}

void BM_opensslDgst(benchmark::State& state) { runTool(state, {"openssl", "dgst", "-sha256"}); }
void BM_sha256sum(benchmark::State& state) { runTool(state, {"sha256sum"}); }

// Runs `work(0)` ... `work(count - 1)` on threads of their own at once; rethrows the first failure.
void onThreads(unsigned count, const std::function<void(unsigned)>& work) {
  std::mutex mutex;
  std::exception_ptr failure;
  std::vector<std::thread> threads;
  for (unsigned index = 0; index < count; ++index) {
    threads.emplace_back([&, index] {
      try {
        work(index);
      } catch (...) {
        const std::lock_guard lock(mutex);
        if (!failure) failure = std::current_exception();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  if (failure) std::rethrow_exception(failure);
}

// The digest of each file named in openssl's output ("SHA2-256(<path>)= <digest>" per line).
std::map<std::string, std::string> digestsFromOpensslOutput(const std::filesystem::path& output) {
  std::map<std::string, std::string> digests;
  std::ifstream in(output);
  for (std::string line; std::getline(in, line);) {
    const auto open = line.find('(');
    const auto close = line.rfind(")= ");
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    digests[line.substr(open + 1, close - open - 1)] = line.substr(close + 3);
  }
  return digests;
}

// As many bytes as the single-file cases, in one file per core, hashed with fileSha256Hex on one
// thread per core, each over its share of the files. Its floor: as many `openssl dgst -sha256`
// processes at once as there are threads, each over the same share; both read from the page cache
// (the files are hashed once before timing). Reported: both times and rates, and
// `rate_over_openssl` (1 is the floor; below 1 is slower than openssl).
void BM_parallelFileSha256Hex(benchmark::State& state) {
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  const unsigned fileCount = threads;
  const std::uint64_t total = fileSize();
  const ScratchFolder folder("tessary-hash-parallel-bench");
  std::vector<std::filesystem::path> paths;
  std::vector<std::uint64_t> sizes;
  for (unsigned index = 0; index < fileCount; ++index) {
    paths.push_back(folder.path() / ("data-" + std::to_string(index) + ".bin"));
    sizes.push_back(total / fileCount + (index < total % fileCount ? 1 : 0));
    writeVariedBytes(paths.back(), sizes.back(), 20240501 + index);
  }
  // Thread or process `share` takes files share, share + threads, share + 2 * threads, ...
  std::vector<std::string> digests(fileCount);
  const auto hashOnThreads = [&] {
    onThreads(threads, [&](unsigned share) {
      for (unsigned index = share; index < fileCount; index += threads) {
        digests[index] = platform::crypto::fileSha256Hex(paths[index]);
      }
    });
  };
  const ScratchFolder outputs("tessary-hash-parallel-openssl");
  const auto outputOf = [&](unsigned share) { return outputs.path() / ("out-" + std::to_string(share) + ".txt"); };
  const auto opensslProcesses = [&] {
    onThreads(threads, [&](unsigned share) {
      std::vector<std::string> arguments = {"openssl", "dgst", "-sha256"};
      for (unsigned index = share; index < fileCount; index += threads) arguments.push_back(paths[index].string());
      runProgram(arguments, outputOf(share));
    });
  };
  const auto seconds = [](const auto& run) {
    const auto started = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  };
  // Into the page cache, and the digests both must agree on.
  hashOnThreads();
  const std::vector<std::string> expected = digests;

  std::vector<double> oursSeconds;
  for (auto _ : state) oursSeconds.push_back(seconds(hashOnThreads));
  if (digests != expected) state.SkipWithError("fileSha256Hex gave different digests on another run");
  std::vector<double> opensslSeconds;
  for (std::size_t run = 0; run < oursSeconds.size(); ++run) opensslSeconds.push_back(seconds(opensslProcesses));
  for (unsigned share = 0; share < threads; ++share) {
    const auto fromOpenssl = digestsFromOpensslOutput(outputOf(share));
    for (unsigned index = share; index < fileCount; index += threads) {
      const auto digest = fromOpenssl.find(paths[index].string());
      if (digest == fromOpenssl.end() || digest->second != expected[index]) {
        state.SkipWithError("openssl's digest differs from fileSha256Hex");
      }
    }
  }
  // Medians: one slow run (another process on the machine) moves neither side.
  std::sort(oursSeconds.begin(), oursSeconds.end());
  std::sort(opensslSeconds.begin(), opensslSeconds.end());
  const double ours = oursSeconds[oursSeconds.size() / 2];
  const double openssl = opensslSeconds[opensslSeconds.size() / 2];
  const double totalMiB = static_cast<double>(total) / (1 << 20);
  state.counters["threads"] = threads;
  state.counters["files"] = fileCount;
  state.counters["threads_s"] = ours;
  state.counters["openssl_s"] = openssl;
  state.counters["threads_MiB_per_s"] = totalMiB / ours;
  state.counters["openssl_MiB_per_s"] = totalMiB / openssl;
  state.counters["rate_over_openssl"] = openssl / ours;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total));
}

BENCHMARK(BM_fileSha256Hex)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_opensslDgst)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_sha256sum)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_parallelFileSha256Hex)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
}  // namespace tessary::bench
