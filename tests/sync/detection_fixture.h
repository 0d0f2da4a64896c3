#pragma once

#include <stdlib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/asset.h"
#include "api/project.h"
#include "api/request_core.h"
#include "foundation/defaults_suite.h"
#include "foundation/event_loop_main_actor.h"
#include "foundation/direct_file_flusher.h"
#include "foundation/file_url.h"
#include "foundation/manual_clock.h"
#include "foundation/system_file_id.h"
#include "store/core_data.h"
#include "store/persistent_container.h"
#include "sync/confirmation_status.h"
#include "sync/detection/diff_detector.h"
#include "sync/detection/slice_context.h"
#include "sync/disk_item.h"
#include "sync/file_hash_cache.h"
#include "sync/sync_status_writer.h"
#include "sync/sync_user.h"
#include "tests/api/fake_access_provider.h"
#include "tests/api/fake_http_client.h"
#include "tests/api/test_config.h"
#include "tests/support/log_capture.h"
#include "tests/support/temporary_folder.h"
#include "tests/sync/change_service_fakes.h"

namespace tessary::test {

// The item's file number as the listing writes it.
inline std::string fileNumberOf(const std::filesystem::path& path) { return std::to_string(systemFileId(path)); }

inline void setModificationTime(const std::filesystem::path& path, Clock::WallTime time) {
  std::filesystem::last_write_time(path, std::chrono::file_clock::from_sys(time));
}

// The folder at `syncDirectory` when the user is made is the chosen one; without a folder there,
// none is (no folder has device 0).
class FixedUser final : public SyncUser {
 public:
  FixedUser(std::string id, std::filesystem::path syncDirectory)
      : id_(std::move(id)),
        syncDirectory_(std::move(syncDirectory)),
        identity_(folderIdentity(syncDirectory_).value_or(FolderIdentity{})) {}
  std::string id() const override { return id_; }
  std::filesystem::path syncDirectory() const override { return syncDirectory_; }
  FolderIdentity syncDirectoryIdentity() const override { return identity_; }
  void refreshAccess(std::int64_t) override {}

 private:
  std::string id_;
  std::filesystem::path syncDirectory_;
  FolderIdentity identity_;
};

class FixedUserProvider final : public CurrentUserProvider {
 public:
  std::shared_ptr<SyncUser> currentUser() const override { return user; }
  std::shared_ptr<SyncUser> user;
};

// Records of the three sources, built by hand.
inline Clock::WallTime wallTime(std::int64_t secondsSinceEpoch) {
  return Clock::WallTime(std::chrono::seconds(secondsSinceEpoch));
}

inline Api::Assets::Models::Asset serverAsset(std::string assetId, std::string filepath, std::int64_t version = 1,
                                              std::string hash = "hash") {
  Api::Assets::Models::Asset asset;
  asset.assetId = std::move(assetId);
  asset.filepath = std::move(filepath);
  asset.currentVersion = version;
  asset.originalHash = std::move(hash);
  return asset;
}

inline Api::Projects::Models::Project serverProject(std::string projectId, std::string name) {
  Api::Projects::Models::Project project;
  project.projectId = std::move(projectId);
  project.name = std::move(name);
  return project;
}

// A user with a sync folder, a store, the hash cache and a clock: what a detector works with. The
// API goes to `apiBaseUrl` (nothing answers there unless a test starts a service).
class DetectionFixture : public ::testing::Test {
 protected:
  DetectionFixture()
      : syncDirectory(folder.path() / "Tessary"),
        container(std::make_unique<store::PersistentContainer>(folder.path() / "store")),
        cd(std::make_shared<store::CoreData>(*container, "user-1")) {
    std::filesystem::create_directories(syncDirectory);
    users.user = std::make_shared<FixedUser>("user-1", syncDirectory);
    useApiAt("http://127.0.0.1:9");
  }

  void useApiAt(const std::string& baseUrl) {
    config = configWithApiAt(baseUrl);
    api = std::make_unique<Api::RequestCore>(config, access, *http);
  }

  std::unique_ptr<DiffDetector> makeDetector() {
    return std::make_unique<DiffDetector>(cd, DiffDetector::Dependencies{users, *api, hashes, clock, changeServices()});
  }

  // What slices decide with, without a detector: the fixture's store, hashes, clock and services,
  // no unreadable folder and no server name noted.
  SliceContext sliceContext() {
    return SliceContext{.store = cd,
                        .hashes = hashes,
                        .clock = clock,
                        .services = changeServices(),
                        .statuses = statuses,
                        .fileUrlPrefix = fileUrlPrefix,
                        .unreadableFolders = unreadableFolders,
                        .unmappedServerNames = std::make_shared<UnmappedServerNames>()};
  }

  // A listed item as the listing would build it.
  DiskItem diskFile(const std::string& rootRelativePath, const std::string& inode,
                    Clock::WallTime modified = wallTime(1000)) const {
    return DiskItem(syncDirectory, rootRelativePath, false, inode, modified);
  }
  DiskItem diskFolder(const std::string& name, const std::string& inode) const {
    return DiskItem(syncDirectory, name, true, inode, wallTime(1000));
  }

  ScopedLogCapture capture;
  TemporaryFolder folder;
  std::filesystem::path syncDirectory;
  std::unique_ptr<store::PersistentContainer> container;
  std::shared_ptr<store::CoreData> cd;
  FixedUserProvider users;
  FakeAccessProvider access{std::string("t1")};
  std::unique_ptr<platform::http::HttpClient> http = std::make_unique<FakeHttpClient>();
  EnvironmentBasedConfig config = configWithApiAt("http://127.0.0.1:9");
  std::unique_ptr<Api::RequestCore> api;
  ManualClock clock;
  FileHashCache hashes{clock};
  SharedUrlPrefix fileUrlPrefix;
  UnreadableFolders unreadableFolders;
  defaults::DefaultsSuite appGroup{folder.path() / "group.json"};
  SyncStatusWriter statuses{appGroup, clock};
  RecordingAnalytics analytics;
  RecordingAlertRunner alertRunner;
  RecordingAlertActions alertActions;
  StorageLimitAlert storageLimitAlert{clock, alertRunner, alertActions};
  // The test's thread is the main thread, where the dialog windows open.
  EventLoopMainActor mainActor;
  FakeDeleteDialogWindows dialogs;
  RecordingSyncRequester syncRequests;
  ConfirmationStatus confirmations{{clock, mainActor, dialogs, syncRequests}};

  // Where downloads flush their files; a test may watch them with its own.
  std::shared_ptr<FileFlusher> fileFlushes = std::make_shared<DirectFileFlusher>();

  // What changes run with, over the API the test points at now.
  const ChangeServices& changeServices() {
    services_.emplace(ChangeServices{users, *api, statuses, analytics, storageLimitAlert, confirmations, clock,
                                     std::make_shared<AssetNameClaims>(), fileFlushes});
    return *services_;
  }

  // The item's entry in "StatusDict", as the badges read it.
  std::optional<std::string> statusOf(const std::filesystem::path& item) {
    statuses.flush();
    const auto dictionary = appGroup.stringDictionary(SyncStatusWriter::kStatusDictKey);
    if (!dictionary) return std::nullopt;
    const auto entry = dictionary->find(fileUrlText(item));
    if (entry == dictionary->end()) return std::nullopt;
    return entry->second;
  }

 private:
  std::optional<ChangeServices> services_;
};

}  // namespace tessary::test
