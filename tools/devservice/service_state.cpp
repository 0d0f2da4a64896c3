#include "tools/devservice/service_state.h"

#include <openssl/rand.h>

#include <stdexcept>
#include <utility>

#include "foundation/unicode_text.h"
#include "tools/devservice/service_error.h"

namespace tessary::devservice {
namespace {

TimePoint now() { return std::chrono::system_clock::now(); }

// File URLs need no token, so their keys must not be guessable from one another.
std::string randomFileKey() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random bytes");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string key;
  for (unsigned char byte : bytes) {
    key += kHex[byte >> 4];
    key += kHex[byte & 0x0f];
  }
  return key;
}

// Every name goes into the lists the service answers, and JSON carries only valid UTF-8: a name that
// is not would fail every later list of its owner. It is refused before anything is stored.
void requireUtf8Name(const std::string& name, const char* what) {
  if (!isValidUtf8(name)) throw ServiceError(400, std::string(what) + " is not valid UTF-8");
}

void requireUtf8Seed(const std::string& name, const char* what) {
  if (!isValidUtf8(name)) throw std::invalid_argument(std::string(what) + " is not valid UTF-8");
}

}  // namespace

ServiceState::ServiceState(SupportedVersions defaultVersions, DataFolder& data, StateFolder* kept)
    : data_(data), kept_(kept), supportedVersions_(std::move(defaultVersions)) {
  if (!kept_) return;
  std::lock_guard lock(mutex_);
  if (const auto snapshot = kept_->load()) restoreLocked(*snapshot);
}

// --- seeding and settings ---

void ServiceState::seedUser(const UserSeed& user) {
  if (user.userId.empty()) throw std::invalid_argument("a user needs an id");
  std::lock_guard lock(mutex_);
  if (users_.contains(user.userId)) {
    throw std::invalid_argument("user " + user.userId + " exists already");
  }
  users_[user.userId] = UserRecord{user.userId, user.displayName, user.email,
                                   user.enabledFeatures, std::nullopt};
  for (const auto& token : user.tokens) tokens_.grant(token, user.userId);
  keepLocked();
}

void ServiceState::grantToken(const std::string& token, const std::string& userId) {
  std::lock_guard lock(mutex_);
  if (!users_.contains(userId)) throw std::invalid_argument("no user " + userId);
  tokens_.grant(token, userId);
  keepLocked();
}

bool ServiceState::revokeToken(const std::string& token) {
  std::lock_guard lock(mutex_);
  const bool revoked = tokens_.revoke(token);
  if (revoked) keepLocked();
  return revoked;
}

std::size_t ServiceState::revokeRefreshOf(const std::string& userId) {
  std::lock_guard lock(mutex_);
  const std::size_t revoked =
      std::erase_if(refreshGrants_, [&](const auto& grant) { return grant.second.userId == userId; });
  if (revoked > 0) keepLocked();
  return revoked;
}

ProjectRecord ServiceState::seedProject(const ProjectSeed& seed) {
  requireUtf8Seed(seed.name, "the project name");
  std::lock_guard lock(mutex_);
  if (!users_.contains(seed.ownerId)) throw std::invalid_argument("no user " + seed.ownerId);
  std::string id = seed.projectId.empty() ? freshIdLocked("p", projectCounter_, true)
                                          : seed.projectId;
  if (projects_.contains(id)) throw std::invalid_argument("project " + id + " exists already");
  ProjectRecord project{id,           seed.ownerId, seed.name, now(), seed.userPermissions,
                        seed.isClosed, seed.tags,   seed.genres};
  projects_[id] = project;
  keepLocked();
  return project;
}

AssetRecord ServiceState::seedAsset(const AssetSeed& seed) {
  requireUtf8Seed(seed.filepath, "the file path");
  auto content = store(seed.content);
  std::lock_guard lock(mutex_);
  if (!users_.contains(seed.ownerId)) throw std::invalid_argument("no user " + seed.ownerId);
  if (!seed.projectId.empty()) {
    const auto project = projects_.find(seed.projectId);
    if (project == projects_.end() || project->second.ownerId != seed.ownerId) {
      throw std::invalid_argument("user " + seed.ownerId + " has no project " + seed.projectId);
    }
  }
  std::string id = seed.assetId.empty() ? freshIdLocked("a", assetCounter_, false) : seed.assetId;
  if (assets_.contains(id)) throw std::invalid_argument("asset " + id + " exists already");
  AssetRecord asset;
  asset.assetId = id;
  asset.ownerId = seed.ownerId;
  asset.projectId = seed.projectId;
  asset.filepath = seed.filepath;
  asset.currentVersion = seed.currentVersion;
  asset.tags = seed.tags;
  setContentLocked(asset, std::move(content));
  addAssetLocked(asset);
  keepLocked();
  return asset;
}

void ServiceState::setUserPermissions(const std::string& projectId, UserPermissions permissions) {
  std::lock_guard lock(mutex_);
  const auto project = projects_.find(projectId);
  if (project == projects_.end()) throw std::invalid_argument("no project " + projectId);
  project->second.userPermissions = std::move(permissions);
  keepLocked();
}

void ServiceState::setClosed(const std::string& projectId, bool isClosed) {
  std::lock_guard lock(mutex_);
  const auto project = projects_.find(projectId);
  if (project == projects_.end()) throw std::invalid_argument("no project " + projectId);
  project->second.isClosed = isClosed;
  keepLocked();
}

void ServiceState::setStorageLimit(const std::string& userId, std::optional<std::uint64_t> bytes) {
  std::lock_guard lock(mutex_);
  const auto user = users_.find(userId);
  if (user == users_.end()) throw std::invalid_argument("no user " + userId);
  user->second.storageLimitBytes = bytes;
  keepLocked();
}

void ServiceState::setSupportedVersions(SupportedVersions versions) {
  std::lock_guard lock(mutex_);
  supportedVersions_ = std::move(versions);
}

void ServiceState::grantRefresh(const std::string& refreshToken, RefreshGrantRecord grant) {
  std::lock_guard lock(mutex_);
  refreshGrants_[refreshToken] = std::move(grant);
  keepLocked();
}

std::optional<RefreshGrantRecord> ServiceState::refreshGrant(const std::string& refreshToken) const {
  std::lock_guard lock(mutex_);
  const auto grant = refreshGrants_.find(refreshToken);
  if (grant == refreshGrants_.end()) return std::nullopt;
  return grant->second;
}

bool ServiceState::revokeRefresh(const std::string& refreshToken) {
  std::lock_guard lock(mutex_);
  const bool revoked = refreshGrants_.erase(refreshToken) > 0;
  if (revoked) keepLocked();
  return revoked;
}

// --- what the service holds ---

bool ServiceState::hasUser(const std::string& userId) const {
  std::lock_guard lock(mutex_);
  return users_.contains(userId);
}

std::optional<AssetRecord> ServiceState::findAsset(const std::string& assetId) const {
  std::lock_guard lock(mutex_);
  const auto asset = assets_.find(assetId);
  if (asset == assets_.end()) return std::nullopt;
  return asset->second;
}

std::optional<std::string> ServiceState::assetContent(const std::string& assetId) const {
  std::unique_lock lock(mutex_);
  const auto asset = assets_.find(assetId);
  if (asset == assets_.end()) return std::nullopt;
  const auto file = contentByFileKey_.at(asset->second.fileKey);
  // Read without the lock: the file stays while `file` holds it.
  lock.unlock();
  return file->readAll();
}

std::optional<ProjectRecord> ServiceState::findProject(const std::string& projectId) const {
  std::lock_guard lock(mutex_);
  const auto project = projects_.find(projectId);
  if (project == projects_.end()) return std::nullopt;
  return project->second;
}

// --- the API ---

std::optional<std::string> ServiceState::userForToken(const std::string& token) const {
  std::lock_guard lock(mutex_);
  return tokens_.userFor(token);
}

UserRecord ServiceState::me(const std::string& userId) const {
  std::lock_guard lock(mutex_);
  return userLocked(userId);
}

std::uint64_t ServiceState::storageInUse(const std::string& userId) const {
  std::lock_guard lock(mutex_);
  return storageInUseLocked(userId);
}

SupportedVersions ServiceState::supportedVersions() const {
  std::lock_guard lock(mutex_);
  return supportedVersions_;
}

std::vector<AssetRecord> ServiceState::listAssets(const std::string& userId,
                                                  const std::string& projectId) const {
  std::lock_guard lock(mutex_);
  if (!projectId.empty()) {
    ownedProjectLocked(userId, projectId);
  }
  std::vector<AssetRecord> list;
  const auto ids = assetsByOwnerAndProject_.find({userId, projectId});
  if (ids == assetsByOwnerAndProject_.end()) return list;
  list.reserve(ids->second.size());
  for (const auto& id : ids->second) list.push_back(assets_.at(id));
  return list;
}

AssetRecord ServiceState::createAsset(const std::string& userId, const std::string& projectId,
                                      const std::string& filepath,
                                      std::shared_ptr<const StoredFile> content) {
  requireUtf8Name(filepath, "the file path");
  std::lock_guard lock(mutex_);
  userLocked(userId);
  if (!projectId.empty()) ownedProjectLocked(userId, projectId);
  checkStorageLocked(userId, 0, content->size());
  AssetRecord asset;
  asset.assetId = freshIdLocked("a", assetCounter_, false);
  asset.ownerId = userId;
  asset.projectId = projectId;
  asset.filepath = filepath;
  asset.currentVersion = 1;
  setContentLocked(asset, std::move(content));
  addAssetLocked(asset);
  keepLocked();
  return asset;
}

AssetRecord ServiceState::updateAsset(const std::string& userId, const std::string& projectId,
                                      const std::string& assetId,
                                      const std::optional<std::string>& filepath) {
  if (filepath) requireUtf8Name(*filepath, "the file path");
  std::lock_guard lock(mutex_);
  ownedAssetLocked(userId, projectId, assetId);
  AssetRecord& asset = assets_.at(assetId);
  if (filepath) asset.filepath = *filepath;
  keepLocked();
  return asset;
}

AssetRecord ServiceState::createVersion(const std::string& userId, const std::string& projectId,
                                        const std::string& assetId,
                                        std::shared_ptr<const StoredFile> content) {
  std::lock_guard lock(mutex_);
  ownedAssetLocked(userId, projectId, assetId);
  AssetRecord& asset = assets_.at(assetId);
  checkStorageLocked(userId, asset.size, content->size());
  contentByFileKey_.erase(asset.fileKey);
  setContentLocked(asset, std::move(content));
  ++asset.currentVersion;
  keepLocked();
  return asset;
}

void ServiceState::deleteAsset(const std::string& userId, const std::string& projectId,
                               const std::string& assetId) {
  std::lock_guard lock(mutex_);
  ownedAssetLocked(userId, projectId, assetId);
  eraseAssetLocked(assets_.find(assetId));
  keepLocked();
}

std::vector<ProjectRecord> ServiceState::listProjects(const std::string& userId) const {
  std::lock_guard lock(mutex_);
  std::vector<ProjectRecord> list;
  for (const auto& [id, project] : projects_) {
    if (project.ownerId == userId) list.push_back(project);
  }
  return list;
}

ProjectRecord ServiceState::createProject(const std::string& userId, const std::string& name) {
  requireUtf8Name(name, "the project name");
  std::lock_guard lock(mutex_);
  userLocked(userId);
  ProjectRecord project;
  project.projectId = freshIdLocked("p", projectCounter_, true);
  project.ownerId = userId;
  project.name = name;
  project.lastUpdateDate = now();
  projects_[project.projectId] = project;
  keepLocked();
  return project;
}

ProjectRecord ServiceState::updateProject(const std::string& userId, const std::string& projectId,
                                          const std::optional<std::string>& name) {
  if (name) requireUtf8Name(*name, "the project name");
  std::lock_guard lock(mutex_);
  ownedProjectLocked(userId, projectId);
  ProjectRecord& project = projects_.at(projectId);
  if (name) {
    project.name = *name;
    project.lastUpdateDate = now();
  }
  keepLocked();
  return project;
}

void ServiceState::deleteProject(const std::string& userId, const std::string& projectId) {
  std::lock_guard lock(mutex_);
  ownedProjectLocked(userId, projectId);
  // A project's assets go with it.
  for (auto asset = assets_.begin(); asset != assets_.end();) {
    if (asset->second.projectId == projectId) {
      asset = eraseAssetLocked(asset);
    } else {
      ++asset;
    }
  }
  projects_.erase(projectId);
  keepLocked();
}

std::shared_ptr<const StoredFile> ServiceState::fileContent(const std::string& fileKey) const {
  std::lock_guard lock(mutex_);
  const auto content = contentByFileKey_.find(fileKey);
  return content == contentByFileKey_.end() ? nullptr : content->second;
}

std::shared_ptr<const StoredFile> ServiceState::store(std::string_view bytes) {
  // Each path is fresh: no lock is needed to write the file.
  return storeBytes(data_.freshFile("file"), bytes);
}

// --- helpers, under mutex_ ---

const UserRecord& ServiceState::userLocked(const std::string& userId) const {
  const auto user = users_.find(userId);
  // A token may outlive its user only through a bug in seeding; answer as for a missing profile.
  if (user == users_.end()) throw ServiceError(404, "no user " + userId);
  return user->second;
}

const ProjectRecord& ServiceState::ownedProjectLocked(const std::string& userId,
                                                      const std::string& projectId) const {
  const auto project = projects_.find(projectId);
  if (project == projects_.end() || project->second.ownerId != userId) {
    throw ServiceError(404, "no project " + projectId);
  }
  return project->second;
}

const AssetRecord& ServiceState::ownedAssetLocked(const std::string& userId,
                                                  const std::string& projectId,
                                                  const std::string& assetId) const {
  if (!projectId.empty()) ownedProjectLocked(userId, projectId);
  const auto asset = assets_.find(assetId);
  // A scrap route never reaches a project's asset, nor one project's route another's.
  if (asset == assets_.end() || asset->second.ownerId != userId ||
      asset->second.projectId != projectId) {
    throw ServiceError(404, "no asset " + assetId);
  }
  return asset->second;
}

std::uint64_t ServiceState::storageInUseLocked(const std::string& userId) const {
  std::uint64_t total = 0;
  for (const auto& [id, asset] : assets_) {
    if (asset.ownerId == userId) total += asset.size;
  }
  return total;
}

void ServiceState::checkStorageLocked(const std::string& userId, std::uint64_t releasedBytes,
                                      std::uint64_t addedBytes) const {
  const auto& limit = users_.at(userId).storageLimitBytes;
  if (!limit) return;
  if (storageInUseLocked(userId) - releasedBytes + addedBytes > *limit) {
    throw ServiceError(413, "storage limit reached");
  }
}

void ServiceState::setContentLocked(AssetRecord& asset, std::shared_ptr<const StoredFile> content) {
  asset.size = content->size();
  // Computed while the bytes were written.
  asset.originalHash = content->sha256();
  asset.uploadDate = now();
  asset.fileKey = randomFileKey();
  contentByFileKey_[asset.fileKey] = std::move(content);
}

void ServiceState::addAssetLocked(AssetRecord asset) {
  assetsByOwnerAndProject_[{asset.ownerId, asset.projectId}].insert(asset.assetId);
  std::string id = asset.assetId;
  assets_[std::move(id)] = std::move(asset);
}

std::map<std::string, AssetRecord>::iterator ServiceState::eraseAssetLocked(
    std::map<std::string, AssetRecord>::iterator asset) {
  const auto ids = assetsByOwnerAndProject_.find({asset->second.ownerId, asset->second.projectId});
  if (ids != assetsByOwnerAndProject_.end()) {
    ids->second.erase(asset->first);
    if (ids->second.empty()) assetsByOwnerAndProject_.erase(ids);
  }
  contentByFileKey_.erase(asset->second.fileKey);
  return assets_.erase(asset);
}

void ServiceState::restoreLocked(const StateSnapshot& snapshot) {
  for (const auto& user : snapshot.users) users_[user.userId] = user;
  for (const auto& [token, userId] : snapshot.tokens) tokens_.grant(token, userId);
  for (const auto& [token, grant] : snapshot.refreshGrants) refreshGrants_[token] = grant;
  for (const auto& project : snapshot.projects) projects_[project.projectId] = project;
  for (const auto& asset : snapshot.assets) {
    // The service's own file beside the kept one, so that a new version lets go of it as usual.
    const auto path = data_.freshFile("file");
    std::error_code error;
    std::filesystem::create_hard_link(kept_->bytesPath(asset.fileKey), path, error);
    if (error) std::filesystem::copy_file(kept_->bytesPath(asset.fileKey), path);
    contentByFileKey_[asset.fileKey] = std::make_shared<const StoredFile>(path, asset.size, asset.originalHash);
    addAssetLocked(asset);
  }
  projectCounter_ = snapshot.projectCounter;
  assetCounter_ = snapshot.assetCounter;
}

void ServiceState::keepLocked() {
  if (!kept_) return;
  StateSnapshot snapshot;
  for (const auto& [id, user] : users_) snapshot.users.push_back(user);
  for (const auto& entry : tokens_.entries()) snapshot.tokens.push_back(entry);
  for (const auto& entry : refreshGrants_) snapshot.refreshGrants.push_back(entry);
  for (const auto& [id, project] : projects_) snapshot.projects.push_back(project);
  std::map<std::string, std::filesystem::path> bytesByFileKey;
  for (const auto& [id, asset] : assets_) {
    snapshot.assets.push_back(asset);
    bytesByFileKey[asset.fileKey] = contentByFileKey_.at(asset.fileKey)->path();
  }
  snapshot.projectCounter = projectCounter_;
  snapshot.assetCounter = assetCounter_;
  kept_->save(snapshot, bytesByFileKey);
}

std::string ServiceState::freshIdLocked(const std::string& prefix, std::uint64_t& counter,
                                        bool project) const {
  while (true) {
    std::string id = prefix + std::to_string(++counter);
    if (project ? !projects_.contains(id) : !assets_.contains(id)) return id;
  }
}

}  // namespace tessary::devservice
