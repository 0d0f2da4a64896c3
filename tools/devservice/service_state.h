#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tools/devservice/data_folder.h"
#include "tools/devservice/dev_service.h"
#include "tools/devservice/service_records.h"
#include "tools/devservice/state_folder.h"
#include "tools/devservice/stored_file.h"
#include "tools/devservice/token_table.h"

namespace tessary::devservice {

// Everything the service knows, in memory behind one lock, but for the files' bytes: those are kept
// in files of their own in the data folder. The API operations take the calling
// user's id and see only that user's data: anything else reads as missing (ServiceError 404). A
// project name or file path that is not valid UTF-8 is refused before anything is stored
// (ServiceError 400). Seeding throws std::invalid_argument for an unknown owner or project, a taken
// id, or such a name.
//
// Given a state folder, it starts with what the folder kept and saves every change there before
// the call returns (a save that fails throws std::runtime_error after the change was made).
class ServiceState {
 public:
  // Throws std::runtime_error when `kept` holds a state that cannot be used (see StateFolder::load).
  ServiceState(SupportedVersions defaultVersions, DataFolder& data, StateFolder* kept = nullptr);

  // --- seeding and settings ---
  void seedUser(const UserSeed& user);
  void grantToken(const std::string& token, const std::string& userId);
  bool revokeToken(const std::string& token);
  ProjectRecord seedProject(const ProjectSeed& project);
  AssetRecord seedAsset(const AssetSeed& asset);
  void setUserPermissions(const std::string& projectId, UserPermissions permissions);
  void setClosed(const std::string& projectId, bool isClosed);
  void setStorageLimit(const std::string& userId, std::optional<std::uint64_t> bytes);
  void setSupportedVersions(SupportedVersions versions);
  // What a refresh token renews, as the identity provider hands it out.
  void grantRefresh(const std::string& refreshToken, RefreshGrantRecord grant);
  std::optional<RefreshGrantRecord> refreshGrant(const std::string& refreshToken) const;
  // False when the token was not known (or revoked before).
  bool revokeRefresh(const std::string& refreshToken);
  // Revokes every refresh token of the user; says how many there were.
  std::size_t revokeRefreshOf(const std::string& userId);

  // --- what the service holds ---
  std::optional<AssetRecord> findAsset(const std::string& assetId) const;
  std::optional<std::string> assetContent(const std::string& assetId) const;
  std::optional<ProjectRecord> findProject(const std::string& projectId) const;
  bool hasUser(const std::string& userId) const;

  // --- the API; `projectId` empty means the user's scraps ---
  std::optional<std::string> userForToken(const std::string& token) const;
  UserRecord me(const std::string& userId) const;
  std::uint64_t storageInUse(const std::string& userId) const;
  SupportedVersions supportedVersions() const;

  std::vector<AssetRecord> listAssets(const std::string& userId, const std::string& projectId) const;
  AssetRecord createAsset(const std::string& userId, const std::string& projectId,
                          const std::string& filepath, std::shared_ptr<const StoredFile> content);
  AssetRecord updateAsset(const std::string& userId, const std::string& projectId,
                          const std::string& assetId, const std::optional<std::string>& filepath);
  AssetRecord createVersion(const std::string& userId, const std::string& projectId,
                            const std::string& assetId, std::shared_ptr<const StoredFile> content);
  void deleteAsset(const std::string& userId, const std::string& projectId,
                   const std::string& assetId);

  std::vector<ProjectRecord> listProjects(const std::string& userId) const;
  ProjectRecord createProject(const std::string& userId, const std::string& name);
  ProjectRecord updateProject(const std::string& userId, const std::string& projectId,
                              const std::optional<std::string>& name);
  void deleteProject(const std::string& userId, const std::string& projectId);

  // The bytes behind a file URL; nullptr when the key names nothing (any more).
  std::shared_ptr<const StoredFile> fileContent(const std::string& fileKey) const;

  // `bytes` in a new file of the data folder, ready to become an asset's content.
  std::shared_ptr<const StoredFile> store(std::string_view bytes);

 private:
  // The caller holds mutex_ for all of these.
  const UserRecord& userLocked(const std::string& userId) const;
  const ProjectRecord& ownedProjectLocked(const std::string& userId,
                                          const std::string& projectId) const;
  const AssetRecord& ownedAssetLocked(const std::string& userId, const std::string& projectId,
                                      const std::string& assetId) const;
  std::uint64_t storageInUseLocked(const std::string& userId) const;
  void checkStorageLocked(const std::string& userId, std::uint64_t releasedBytes,
                          std::uint64_t addedBytes) const;
  void setContentLocked(AssetRecord& asset, std::shared_ptr<const StoredFile> content);
  std::string freshIdLocked(const std::string& prefix, std::uint64_t& counter, bool project) const;
  // Keeps assets_ and assetsByOwnerAndProject_ in step.
  void addAssetLocked(AssetRecord asset);
  std::map<std::string, AssetRecord>::iterator eraseAssetLocked(std::map<std::string, AssetRecord>::iterator asset);
  // Takes the kept state; the assets' bytes are linked into the data folder.
  void restoreLocked(const StateSnapshot& snapshot);
  // Saves to the state folder, if there is one.
  void keepLocked();

  mutable std::mutex mutex_;
  std::unordered_map<std::string, UserRecord> users_;
  TokenTable tokens_;
  std::map<std::string, RefreshGrantRecord> refreshGrants_;
  // Ordered by id, so that lists come out in a stable order.
  std::map<std::string, ProjectRecord> projects_;
  std::map<std::string, AssetRecord> assets_;
  // The ids of assets_ by owner and project ("" for scraps), so that a list reads only its own
  // assets, in the same order as assets_.
  std::map<std::pair<std::string, std::string>, std::set<std::string>> assetsByOwnerAndProject_;
  DataFolder& data_;
  StateFolder* kept_;
  std::unordered_map<std::string, std::shared_ptr<const StoredFile>> contentByFileKey_;
  SupportedVersions supportedVersions_;
  std::uint64_t projectCounter_ = 0;
  std::uint64_t assetCounter_ = 0;
};

}  // namespace tessary::devservice
