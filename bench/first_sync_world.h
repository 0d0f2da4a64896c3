#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/bench_support.h"
#include "tools/devservice/dev_service.h"

namespace tessary::bench {

// $TESSARY_BENCH_LATENCY_MS: how long the service stand-in holds each answer, as a distant server
// would (0 when unset).
std::chrono::milliseconds answerLatency();

// A scratch folder (below $TESSARY_BENCH_DIR, else the temporary directory) holding an empty sync
// folder and the store's folder side by side, so the store's writes meet the same file system as
// the files.
class FirstSyncFolders {
 public:
  FirstSyncFolders();

  const std::filesystem::path& scratch() const { return folder_.path(); }
  const std::filesystem::path& syncDirectory() const { return syncDirectory_; }
  std::filesystem::path storeDirectory() const { return folder_.path() / "store"; }

 private:
  ScratchFolder folder_;
  std::filesystem::path syncDirectory_;
};

// The folders and an in-process devservice that knows the bench user, answering after
// answerLatency().
class FirstSyncWorld : public FirstSyncFolders {
 public:
  FirstSyncWorld();

  devservice::DevService& service() { return service_; }

 private:
  devservice::DevService service_;
};

// Everything one sync pass runs with (the real detector factory, store, hash cache and change
// services), made before it is timed, as the app has it before its first sync.
class FirstSyncPass {
 public:
  explicit FirstSyncPass(FirstSyncWorld& world);
  // Against a service that knows the bench user at `serviceBaseUrl` ("http://host:port").
  FirstSyncPass(const FirstSyncFolders& folders, const std::string& serviceBaseUrl);
  ~FirstSyncPass();

  void run();
  // How many scraps the store holds as synced with a server asset.
  std::size_t syncedScrapRows();

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace tessary::bench
