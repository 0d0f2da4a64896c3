// How fast the local-change test hashes a file, beside the machine's reference points on the same
// file: `openssl dgst -sha256` (OpenSSL with the CPU's SHA extensions, the practical limit) and
// coreutils `sha256sum`. The file is 1 GiB of varied bytes, $TESSARY_BENCH_HASH_BYTES to change it,
// written first so that every contender reads it from the page cache.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "platform/crypto/file_sha256_hex.h"

namespace tessary::bench {
namespace {

std::uint64_t fileSize() {
  const char* configured = ::getenv("TESSARY_BENCH_HASH_BYTES");
  return configured ? std::strtoull(configured, nullptr, 10) : (std::uint64_t{1} << 30);
}

// The one file every benchmark of this run hashes, made on first use.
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
    std::mt19937_64 random(20240501);
    std::vector<std::uint64_t> block(1 << 17);
    std::ofstream out(path_, std::ios::binary);
    for (std::uint64_t written = 0; written < size_;) {
      for (auto& word : block) word = random();
      const auto chunk = std::min<std::uint64_t>(block.size() * sizeof(std::uint64_t), size_ - written);
      out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(chunk));
      written += chunk;
    }
    out.close();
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

BENCHMARK(BM_fileSha256Hex)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_opensslDgst)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_sha256sum)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
}  // namespace tessary::bench
