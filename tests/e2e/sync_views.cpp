#include "tests/e2e/sync_views.h"

#include <sys/stat.h>

#include <set>
#include <sstream>

#include "api/assets.h"
#include "api/project_assets.h"
#include "api/projects.h"
#include "api/request_core.h"
#include "foundation/environment_based_config.h"
#include "platform/crypto/file_sha256_hex.h"
#include "platform/http/curl_http_client.h"
#include "store/core_data.h"
#include "store/persistent_container.h"
#include "tests/api/fake_access_provider.h"

namespace tessary::e2e {

FileTable diskFiles(const std::filesystem::path& syncFolder) {
  FileTable files;
  std::error_code error;
  for (auto entry = std::filesystem::recursive_directory_iterator(syncFolder, error);
       !error && entry != std::filesystem::recursive_directory_iterator(); entry.increment(error)) {
    if (!entry->is_regular_file()) continue;
    // A file the app is replacing right now may be gone by the time it is read.
    try {
      files[entry->path().lexically_relative(syncFolder).generic_string()] =
          platform::crypto::fileSha256Hex(entry->path());
    } catch (const std::exception&) {
    }
  }
  return files;
}

std::map<std::string, std::string> diskStamps(const std::filesystem::path& syncFolder) {
  std::map<std::string, std::string> stamps;
  std::error_code error;
  for (auto entry = std::filesystem::recursive_directory_iterator(syncFolder, error);
       !error && entry != std::filesystem::recursive_directory_iterator(); entry.increment(error)) {
    struct stat status {};
    if (::lstat(entry->path().c_str(), &status) != 0) continue;
    std::ostringstream stamp;
    stamp << "inode " << status.st_ino << ", " << status.st_size << " bytes, modified " << status.st_mtim.tv_sec << "."
          << status.st_mtim.tv_nsec;
    stamps[entry->path().lexically_relative(syncFolder).generic_string()] = stamp.str();
  }
  return stamps;
}

ServerView serverView(const std::string& token) {
  platform::http::CurlHttpClient http;
  test::FakeAccessProvider access(token);
  const Api::RequestCore api(EnvironmentBasedConfig::current(), access, http);
  ServerView view;
  const auto add = [&](const std::string& path, const auto& asset) {
    ++view.assetCount;
    if (!view.files.emplace(path, asset.originalHash).second) view.duplicates.push_back(path);
    view.assetPaths[asset.assetId] = path;
    view.assetVersions[asset.assetId] = asset.currentVersion;
  };
  for (const auto& asset : Api::Assets::list(api).assets) add(asset.filepath, asset);
  for (const auto& project : Api::Projects::list(api).projects) {
    view.projectIds[project.name] = project.projectId;
    for (const auto& asset : Api::ProjectAssets::list(api, project.projectId).assets) {
      add(project.name + "/" + asset.filepath, asset);
    }
  }
  return view;
}

void uploadServerVersion(const std::string& token, const std::string& projectId, const std::string& assetId,
                         const std::filesystem::path& file) {
  platform::http::CurlHttpClient http;
  test::FakeAccessProvider access(token);
  const Api::RequestCore api(EnvironmentBasedConfig::current(), access, http);
  Api::ProjectAssets::createVersion(api, assetId, projectId,
                                    {Api::Assets::Models::MultipartFile::fromFile(file)});
}

std::map<std::string, std::string> statusDictionary(const DefaultsRoots& roots) {
  return makeAppGroupDefaults(roots).stringDictionary("StatusDict").value_or(std::map<std::string, std::string>{});
}

std::vector<StoreRow> storeRows(const DefaultsRoots& roots, const std::string& userId) {
  store::PersistentContainer container(appGroupContainer(roots));
  store::CoreData data(container, userId);
  std::vector<StoreRow> rows;
  const auto assetRow = [](const std::string& name, const store::CDAssetReadOnly& asset) {
    return StoreRow{.kind = "asset",
                    .name = name,
                    .serverId = asset.apiAssetId.value_or(""),
                    .status = asset.syncStatus.value_or(""),
                    .fileNumber = asset.systemFileId.value_or(""),
                    .lastSyncDate = asset.lastSyncDate.value_or(""),
                    .contentHash = asset.apiOriginalHash.value_or(""),
                    .version = asset.apiCurrentVersion};
  };
  for (const auto& asset : data.loadScraps()) rows.push_back(assetRow(asset.apiFilePath.value_or(""), asset));
  for (const auto& project : data.loadProjects()) {
    const std::string projectName = std::filesystem::path(project.filePath.value_or("")).filename().string();
    rows.push_back({.kind = "project",
                    .name = projectName,
                    .serverId = project.apiProjectId.value_or(""),
                    .status = project.syncStatus.value_or(""),
                    .fileNumber = project.systemFileId.value_or(""),
                    .lastSyncDate = project.lastSyncDate.value_or(""),
                    .serverName = project.apiName.value_or("")});
    if (!project.apiProjectId) continue;
    for (const auto& asset : data.loadProjectAssets(*project.apiProjectId)) {
      rows.push_back(assetRow(projectName + "/" + asset.apiFilePath.value_or(""), asset));
    }
  }
  return rows;
}

std::ostream& operator<<(std::ostream& stream, const StoreRow& row) {
  return stream << row.kind << " \"" << row.name << "\" " << row.serverId << " " << row.status << ", file "
                << row.fileNumber << ", synced " << row.lastSyncDate << ", hash " << row.contentHash.substr(0, 12)
                << ", version " << row.version << ", server name \"" << row.serverName << "\"";
}

std::string describe(const FileTable& files, std::size_t limit) {
  std::ostringstream text;
  text << files.size() << " files";
  std::size_t shown = 0;
  for (const auto& [path, hash] : files) {
    if (shown++ == limit) {
      text << "\n  ...";
      break;
    }
    text << "\n  " << path << " " << hash.substr(0, 12);
  }
  return text.str();
}

}  // namespace tessary::e2e
