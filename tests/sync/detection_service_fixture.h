#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "api/asset.h"
#include "api/project.h"
#include "platform/http/curl_http_client.h"
#include "store/cd_asset.h"
#include "store/cd_project.h"
#include "sync/sync_date.h"
#include "tests/sync/detection_fixture.h"
#include "tools/devservice/dev_service.h"

namespace tessary::test {

// A detector's world with the server played by an in-process devservice on 127.0.0.1, and
// helpers that make items as a completed sync leaves them: a file, its row and its server record.
class DetectionServiceFixture : public DetectionFixture {
 protected:
  DetectionServiceFixture() {
    service.seedUser({"user-1", "Ada", "ada@example.com", {}, {"t1"}});
    service.start();
    http = std::make_unique<platform::http::CurlHttpClient>();
    useApiAt(service.baseUrl());
  }

  // Files are older than their rows' last sync, as after a completed sync.
  static constexpr auto kFileAge = std::chrono::hours(1);

  Api::Projects::Models::Project seedServerProject(const std::string& projectId, const std::string& name,
                                                   bool isClosed = false) {
    return service.seedProject({.ownerId = "user-1", .projectId = projectId, .name = name, .isClosed = isClosed})
        .get<Api::Projects::Models::Project>();
  }
  Api::Assets::Models::Asset seedServerAsset(const std::string& projectId, const std::string& filepath,
                                             const std::string& content) {
    return service.seedAsset({.ownerId = "user-1", .projectId = projectId, .filepath = filepath, .content = content})
        .get<Api::Assets::Models::Asset>();
  }

  // A file below the sync folder, modified kFileAge before the clock's now.
  std::filesystem::path diskFileAt(const std::string& rootRelativePath, const std::string& content) {
    const auto file = writeFile(syncDirectory / rootRelativePath, content);
    setModificationTime(file, clock.now() - kFileAge);
    return file;
  }

  store::CDProjectReadOnly syncedProject(const std::string& projectId, const std::string& name) {
    const auto project = seedServerProject(projectId, name);
    std::filesystem::create_directories(syncDirectory / name);
    return cd->createProject([&](store::CDProject& row) {
      row.apiName = name;
      row.apiProjectId = projectId;
      row.filePath = name;
      row.syncStatus = "Synced";
      row.systemFileId = fileNumberOf(syncDirectory / name);
    });
  }

  // A scrap when `project` is null, else an asset of that project row.
  store::CDAssetReadOnly syncedFile(const store::CDProjectReadOnly* project, const std::string& filepath,
                                    const std::string& content) {
    const std::string projectId = project ? *project->apiProjectId : "";
    const auto asset = seedServerAsset(projectId, filepath, content);
    const auto file = diskFileAt(project ? *project->filePath + "/" + filepath : filepath, content);
    return cd->createAsset([&](store::CDAsset& row) {
      row.apiAssetId = asset.assetId;
      row.apiCurrentVersion = asset.currentVersion;
      row.apiFilePath = asset.filepath;
      row.apiOriginalHash = asset.originalHash;
      if (project) row.apiProjectId = projectId;
      row.lastSyncDate = formatSyncDate(clock.now());
      row.syncStatus = "Synced";
      row.systemFileId = fileNumberOf(file);
    });
  }

  devservice::DevService service;
};

}  // namespace tessary::test
