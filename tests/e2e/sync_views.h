#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "foundation/app_group_defaults.h"

namespace tessary::e2e {

// Files by their path below the sync folder ("/" between names), with their SHA-256 in hex.
using FileTable = std::map<std::string, std::string>;

// Every regular file below the sync folder, hidden ones included.
FileTable diskFiles(const std::filesystem::path& syncFolder);

// Every item below the sync folder (folders too), by its path, with its inode, size and modification
// time as text: an item written again, even with the same bytes, reads differently. Reads no file.
std::map<std::string, std::string> diskStamps(const std::filesystem::path& syncFolder);

// What the service holds for the user, read through the API with a bearer token.
struct ServerView {
  // Each asset by the path it has below the sync folder, with its content hash.
  FileTable files;
  std::size_t assetCount = 0;
  // Paths that more than one asset has (a re-sent upload leaves one).
  std::vector<std::string> duplicates;
  std::map<std::string, std::string> projectIds;
  // Each asset's path by its id, and its version.
  std::map<std::string, std::string> assetPaths;
  std::map<std::string, std::int64_t> assetVersions;
};
ServerView serverView(const std::string& token);

// Sends the bytes of `file` as a new version of a project's asset through the API, as another
// client of the service would.
void uploadServerVersion(const std::string& token, const std::string& projectId, const std::string& assetId,
                         const std::filesystem::path& file);

// "StatusDict" of the app-group defaults: item file URL text to status text.
std::map<std::string, std::string> statusDictionary(const DefaultsRoots& roots);

// The store's rows of the user, read while the app is not running.
struct StoreRow {
  std::string kind = {};  // "project" or "asset"
  std::string name = {};
  std::string serverId = {};
  std::string status = {};
  // The rest of the row, so that two reads of the store can be compared.
  std::string fileNumber = {};
  std::string lastSyncDate = {};
  std::string contentHash = {};  // assets
  std::int64_t version = 0;      // assets
  std::string serverName = {};   // projects
  bool operator==(const StoreRow&) const = default;
};
std::ostream& operator<<(std::ostream& stream, const StoreRow& row);
std::vector<StoreRow> storeRows(const DefaultsRoots& roots, const std::string& userId);

// Text of a few entries of a table, for a failure message.
std::string describe(const FileTable& files, std::size_t limit = 20);

}  // namespace tessary::e2e
