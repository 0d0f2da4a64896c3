#include "bench/app_sync_progress.h"

#include <filesystem>
#include <system_error>
#include <thread>

#include "foundation/file_url.h"

namespace tessary::bench {
namespace {

std::size_t regularFilesBelow(const std::filesystem::path& folder) {
  std::size_t files = 0;
  std::error_code error;
  for (auto entry = std::filesystem::recursive_directory_iterator(folder, error);
       !error && entry != std::filesystem::recursive_directory_iterator(); entry.increment(error)) {
    if (entry->is_regular_file(error)) ++files;
  }
  return files;
}

}  // namespace

bool firstSyncDone(const e2e::AppSession& session, const e2e::FileTable& expected) {
  // Cheapest look first.
  if (session.passesCompleted() < 1) return false;
  if (regularFilesBelow(session.syncFolder()) < expected.size()) return false;
  const auto statuses = e2e::statusDictionary(session.roots());
  for (const auto& [path, hash] : expected) {
    const auto status = statuses.find(fileUrlText(session.syncFolder() / path));
    if (status == statuses.end() || status->second != "Synced") return false;
  }
  return true;
}

bool waitForFirstSync(const e2e::AppSession& session, const e2e::FileTable& expected,
                      std::chrono::steady_clock::duration bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!firstSyncDone(session, expected)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kLookInterval);
  }
  return true;
}

}  // namespace tessary::bench
