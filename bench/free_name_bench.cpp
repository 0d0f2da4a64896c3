// The cost of one free-name search as the store grows: a download into a project of n files asks
// for a free name once per file, so the search has to stay flat in n.
#include <benchmark/benchmark.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <cstdio>
#include <string>

#include "bench/bench_support.h"
#include "foundation/unicode_text.h"
#include "store/core_data.h"
#include "store/persistent_container.h"

namespace {

using tessary::store::CoreData;
using tessary::store::PersistentContainer;

std::string fileName(std::int64_t index) {
  char name[32];
  std::snprintf(name, sizeof name, "Take %06lld.wav", static_cast<long long>(index));
  return name;
}

// n asset rows in one project and n project rows, written in one transaction.
void seed(const std::filesystem::path& storeFile, std::int64_t rows) {
  SQLite::Database database(storeFile.string(), SQLite::OPEN_READWRITE);
  SQLite::Transaction transaction(database);
  SQLite::Statement asset(database,
                          "INSERT INTO CDAsset (apiAssetId, apiFilePath, apiFilePathFolded, apiProjectId, apiUserId) "
                          "VALUES (?, ?, ?, 'p1', 'u')");
  SQLite::Statement project(database,
                            "INSERT INTO CDProject (apiProjectId, filePath, filePathFolded, apiUserId) VALUES (?, ?, ?, 'u')");
  for (std::int64_t i = 0; i < rows; ++i) {
    const auto name = fileName(i);
    asset.bind(1, "a" + std::to_string(i));
    asset.bind(2, name);
    asset.bind(3, tessary::caseFoldedText(name));
    asset.exec();
    asset.reset();
    project.bind(1, "p" + std::to_string(i));
    project.bind(2, name);
    project.bind(3, tessary::caseFoldedText(name));
    project.exec();
    project.reset();
  }
  transaction.commit();
}

struct SeededStore {
  explicit SeededStore(std::int64_t rows)
      : folder("tessary-free-name-bench", std::filesystem::exists("/dev/shm") ? "/dev/shm" : ""),
        container(folder.path()) {
    seed(container.storeFile(), rows);
  }
  tessary::bench::ScratchFolder folder;
  PersistentContainer container;
};

// Each call asks for a name that is taken, so the answer is its first copy name.
template <typename Search>
void measureSearches(benchmark::State& state, Search search) {
  const std::int64_t rows = state.range(0);
  SeededStore seeded(rows);
  CoreData store(seeded.container, "u");
  std::int64_t index = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(search(store, fileName(index)));
    index = (index + 7919) % rows;
  }
}

void BM_availableAssetName(benchmark::State& state) {
  measureSearches(state, [](CoreData& store, const std::string& name) {
    return store.availableAssetName(name, "p1", std::nullopt);
  });
}

void BM_availableProjectName(benchmark::State& state) {
  measureSearches(state, [](CoreData& store, const std::string& name) { return store.availableProjectName(name); });
}

}  // namespace

BENCHMARK(BM_availableAssetName)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_availableProjectName)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
