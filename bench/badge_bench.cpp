// What the badge extension costs the file manager as the status dictionary grows: a badge request
// (on the file manager's main thread, once per item shown) and a tick that finds the app-group file
// unchanged (every 10 s while a folder is shown) have to stay flat in the number of entries. Beside
// them, one read and parse of the whole file: what every request and every tick used to cost.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/bench_fakes.h"
#include "bench/bench_support.h"
#include "finder-extension/finder_sync.h"
#include "finder-extension/finder_sync_controller.h"
#include "foundation/defaults_snapshot.h"
#include "foundation/defaults_suite.h"
#include "foundation/log_output.h"

namespace {

using tessary::finder::FinderSync;
using tessary::defaults::DefaultsDictionary;
using tessary::defaults::DefaultsValue;

// A host that shows nothing: only the badge logic is measured.
class QuietController final : public tessary::finder::FinderSyncController {
 public:
  std::optional<tessary::finder::BadgeImage> imageNamed(std::string_view name) override {
    return tessary::finder::BadgeImage{std::string(name)};
  }
  void setBadgeImage(const tessary::finder::BadgeImage&, std::string_view, std::string_view) override {}
  void setBadgeIdentifier(std::string_view identifier, const std::string&) override {
    benchmark::DoNotOptimize(identifier.data());
  }
  void setDirectoryUrls(const std::set<std::string>&) override {}
};

std::string itemUrl(std::int64_t index) {
  char url[96];
  std::snprintf(url, sizeof url, "file:///home/ann/Tessary/Project %03lld/Take %06lld.wav",
                static_cast<long long>(index % 500), static_cast<long long>(index));
  return url;
}

// The app-group file as the app leaves it with n statuses (about 70 bytes each).
struct PublishedStatuses {
  explicit PublishedStatuses(std::int64_t entries)
      : folder("tessary-badge-bench", std::filesystem::exists("/dev/shm") ? "/dev/shm" : ""),
        defaults(folder.path() / "group.json") {
    tessary::LogOutput::shared().setBackend(std::make_shared<tessary::bench::DiscardingLog>());
    DefaultsDictionary statuses;
    for (std::int64_t i = 0; i < entries; ++i) statuses.emplace(itemUrl(i), DefaultsValue{std::string("Synced")});
    defaults.set({{FinderSync::kSelectedDirPathKey, DefaultsValue{std::string("/home/ann/Tessary")}},
                  {FinderSync::kStatusDictKey, DefaultsValue{std::move(statuses)}},
                  {FinderSync::kStatusDictUpdateTimeKey, DefaultsValue{std::chrono::system_clock::now()}}});
  }
  tessary::bench::ScratchFolder folder;
  tessary::defaults::DefaultsSuite defaults;
};

void BM_badgeRequest(benchmark::State& state) {
  const std::int64_t entries = state.range(0);
  PublishedStatuses published(entries);
  QuietController controller;
  FinderSync finderSync(controller, published.defaults);
  finderSync.refreshBadges();
  std::int64_t index = 0;
  for (auto _ : state) {
    finderSync.requestBadgeIdentifierForUrl(itemUrl(index));
    index = (index + 7919) % entries;
  }
  state.counters["file bytes"] = static_cast<double>(std::filesystem::file_size(published.defaults.file()));
}

void BM_unchangedTick(benchmark::State& state) {
  PublishedStatuses published(state.range(0));
  QuietController controller;
  FinderSync finderSync(controller, published.defaults);
  finderSync.refreshBadges();
  for (auto _ : state) finderSync.refreshBadges();
}

// One read of the whole file into the table that requests look up in.
void BM_parseFile(benchmark::State& state) {
  PublishedStatuses published(state.range(0));
  for (auto _ : state) {
    const auto snapshot = tessary::defaults::DefaultsSnapshot::read(published.defaults.file());
    benchmark::DoNotOptimize(snapshot.stringDictionary(FinderSync::kStatusDictKey));
  }
}

}  // namespace

BENCHMARK(BM_badgeRequest)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_unchangedTick)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_parseFile)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
