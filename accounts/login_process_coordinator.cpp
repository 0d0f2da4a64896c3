#include "accounts/login_process_coordinator.h"

#include <utility>

#include "accounts/folder_bookmark.h"
#include "accounts/user.h"
#include "api/users.h"
#include "foundation/file_url.h"
#include "foundation/log.h"
#include "platform/secret_store/secret_store_error.h"

namespace tessary {

// Marks a step as running for as long as it lives. A step is refused while another one runs, and
// while a stage change that an earlier step posted has not arrived: until then the stage it checks
// is not yet the one that step left (two Done clicks must not finish the sign-in twice).
class LoginProcessCoordinator::Step {
 public:
  Step(LoginProcessCoordinator& coordinator, Stage allowed) : running_(coordinator.stepRunning_) {
    if (running_.exchange(true)) throw LoginError::wrongStage();
    const auto& published = *coordinator.published_;
    // Pending first: a change stores its stage before it stops counting as pending.
    const bool changePending = published.pendingChanges.load() > 0;
    if (changePending || published.stage.load() != allowed) {
      running_.store(false);
      throw LoginError::wrongStage();
    }
  }
  ~Step() { running_.store(false); }
  Step(const Step&) = delete;
  Step& operator=(const Step&) = delete;

 private:
  std::atomic<bool>& running_;
};

LoginProcessCoordinator::LoginProcessCoordinator(Dependencies dependencies)
    : dependencies_(std::move(dependencies)), published_(std::make_shared<Published>()) {
  if (!dependencies_.login) {
    Auth& auth = dependencies_.auth;
    dependencies_.login = [&auth](bool useFallback) { return auth.login(useFallback); };
  }
}

LoginProcessCoordinator::~LoginProcessCoordinator() = default;

LoginProcessCoordinator::Stage LoginProcessCoordinator::stage() const { return published_->stage.load(); }

std::optional<Auth::Access> LoginProcessCoordinator::access() const {
  std::lock_guard lock(fieldsMutex_);
  return access_;
}

std::optional<Api::Users::Models::Me> LoginProcessCoordinator::userInfo() const {
  std::lock_guard lock(fieldsMutex_);
  return userInfo_;
}

std::optional<store::CDUserInfoReadOnly> LoginProcessCoordinator::cdUserInfo() const {
  std::lock_guard lock(fieldsMutex_);
  return cdUserInfo_;
}

std::shared_ptr<store::CoreData> LoginProcessCoordinator::coreData() const {
  std::lock_guard lock(fieldsMutex_);
  return coreData_;
}

std::optional<std::filesystem::path> LoginProcessCoordinator::syncDirectory() const {
  std::lock_guard lock(fieldsMutex_);
  return syncDirectory_;
}

bool LoginProcessCoordinator::syncDirectoryMustBeCreated() const {
  std::lock_guard lock(fieldsMutex_);
  return syncDirectoryMustBeCreated_;
}

void LoginProcessCoordinator::startLogin() {
  const Step step(*this, Stage::notStarted);
  Auth& auth = dependencies_.auth;

  const bool useFallback = dependencies_.attempts.useBrowserFallback();
  std::optional<Auth::Access> access;
  try {
    access = dependencies_.login(useFallback);
  } catch (...) {
    dependencies_.attempts.recordFailedLogin();
    throw;
  }
  {
    std::lock_guard lock(fieldsMutex_);
    access_ = access;
  }

  const std::string userId = access->userId(auth.config());
  auto profile = Api::Users::me(dependencies_.api, access->token);
  {
    std::lock_guard lock(fieldsMutex_);
    userInfo_ = std::move(profile);
  }

  auto coreData = std::make_shared<store::CoreData>(dependencies_.container, userId);
  const auto stored = coreData->loadUserInfo();
  std::optional<std::filesystem::path> folder;
  if (stored) {
    // A stale bookmark still names the folder; the user is built with a renewed one later.
    if (const auto resolved = User::resolveSyncDirectory(stored->syncBookmark, dependencies_.trash)) {
      if (resolved->isStale && isAnotherUsersFolder(*coreData, resolved->folder)) {
        // The folder at the recorded path was made since for another account: synced as this one,
        // its files would go up into this account and this account's rows would read them as
        // deleted. Like a new user, this one chooses a folder of its own.
        Log::authentication().notice("The stored sync folder is now another user's; a new one is to be chosen");
      } else {
        folder = resolved->folder;
      }
    }
  }
  {
    std::lock_guard lock(fieldsMutex_);
    coreData_ = std::move(coreData);
    cdUserInfo_ = stored;
    syncDirectory_ = folder;
  }

  changeStage(folder ? Stage::hasDirectory : Stage::waitingForDirectory);
  Log::authentication().debug("Login authorization successful");
}

bool LoginProcessCoordinator::isAnotherUsersFolder(store::CoreData& coreData, const std::filesystem::path& folder) {
  for (const auto& other : coreData.loadOtherUsersInfo()) {
    const auto resolved = resolveBookmarkData(other.syncBookmark);
    if (resolved && !resolved->isStale && resolved->folder == folder) return true;
  }
  return false;
}

void LoginProcessCoordinator::setSyncDirectory(const std::filesystem::path& folder) {
  const Step step(*this, Stage::waitingForDirectory);
  {
    std::lock_guard lock(fieldsMutex_);
    syncDirectory_ = folder;
    syncDirectoryMustBeCreated_ = true;
  }
  changeStage(Stage::hasDirectory);
  Log::authentication().debug("New sync directory chosen");
}

void LoginProcessCoordinator::finalizeLogin() {
  const Step step(*this, Stage::hasDirectory);
  Auth& auth = dependencies_.auth;

  std::unique_lock lock(fieldsMutex_);
  const auto folder = syncDirectory_;
  const auto access = access_;
  const auto profile = userInfo_;
  const auto coreData = coreData_;
  const bool mustBeCreated = syncDirectoryMustBeCreated_;
  lock.unlock();

  if (!folder || folder->empty()) throw LoginError::syncDirectoryNotSet();
  if (!access || !profile || !coreData) throw LoginError::loginStagePropertiesMissing();

  if (mustBeCreated) {
    try {
      std::filesystem::create_directories(*folder);
    } catch (...) {
      // Nothing was written yet: back to choosing, so that another place can be chosen without
      // signing in again.
      {
        std::lock_guard relock(fieldsMutex_);
        syncDirectory_.reset();
        syncDirectoryMustBeCreated_ = false;
      }
      changeStage(Stage::waitingForDirectory);
      throw;
    }
    coreData->eraseUserRecords();
  }
  const auto bookmark = FolderBookmark::makeData(*folder);
  if (!bookmark) throw LoginError::syncDirectoryNotSet();

  writeUserInfo(*coreData, *profile, *folder, *bookmark);

  if (const auto refused = auth.credentialsManager().storeTellingWhyNot(access->credentials)) {
    Log::authentication().notice("Could not store credentials in keychain");
    std::lock_guard relock(fieldsMutex_);
    credentialsNotKept_ = CredentialsNotKept{
        refused->cause() == platform::secret_store::SecretStoreError::Cause::noSecretService, refused->what()};
  }

  auto user = std::make_shared<User>(*access, auth, dependencies_.container, dependencies_.trash);
  User::setCurrent(user);
  User::publishCurrent(dependencies_.mainActor, dependencies_.appGroup, dependencies_.userObserver);
  Log::authentication().debug("Login finalized");

  reportToAnalytics(user->id(), *profile);
  changeStage(Stage::complete);
}

std::optional<LoginProcessCoordinator::CredentialsNotKept> LoginProcessCoordinator::credentialsNotKept() const {
  std::lock_guard lock(fieldsMutex_);
  return credentialsNotKept_;
}

void LoginProcessCoordinator::writeUserInfo(store::CoreData& coreData, const Api::Users::Models::Me& profile,
                                            const std::filesystem::path& folder,
                                            const std::vector<std::uint8_t>& bookmark) {
  std::unique_lock lock(fieldsMutex_);
  const auto stored = cdUserInfo_;
  lock.unlock();

  const auto now = dependencies_.auth.clock().now();
  const std::string path = folder.string();
  // The bookmark of a folder the row already names stays as it was; it is renewed when the user is
  // built, should it be stale.
  const bool folderIsNew = !stored || stored->lastKnownSyncPath.empty() || stored->lastKnownSyncPath != path;
  const auto fill = [&](store::CDUserInfo& row) {
    row.displayName = profile.displayName;
    // A profile without an e-mail address gets an empty one: a row without it would give no user.
    row.email = profile.email.value_or("");
    row.lastLogin = now;
    if (folderIsNew) {
      row.syncBookmark = bookmark;
      row.lastKnownSyncPath = path;
      Log::authentication().info("Path set for sync folder", LogContext::url(fileUrlText(folder)));
    }
  };

  std::optional<store::CDUserInfoReadOnly> written;
  if (!stored) {
    Log::coreData().debug("Creating new user info in database");
    written = coreData.createUserInfo(fill);
  } else {
    Log::coreData().debug("Updating user info in database");
    written = coreData.updateUserInfo(*stored, fill);
  }
  // A retry after a later step failed updates this row instead of making a second one.
  if (written) {
    lock.lock();
    cdUserInfo_ = std::move(written);
  }
}

void LoginProcessCoordinator::reportToAnalytics(const std::string& userId, const Api::Users::Models::Me& profile) {
  auto& analytics = dependencies_.analytics;
  analytics.identify(userId);
  analytics.setPeopleProperties({{"$name", profile.displayName}, {"$email", profile.email.value_or("")}});
  analytics.track("Logged in", {});
}

void LoginProcessCoordinator::changeStage(Stage stage) {
  published_->pendingChanges.fetch_add(1);
  dependencies_.mainActor.post([weakPublished = std::weak_ptr(published_), stage] {
    const auto published = weakPublished.lock();
    if (!published) return;
    published->stage.store(stage);
    published->pendingChanges.fetch_sub(1);
    // A handler may unsubscribe while it runs.
    const auto subscribers = published->subscribers;
    for (const auto& [id, handler] : subscribers) handler(stage);
  });
}

LoginProcessCoordinator::SubscriptionId LoginProcessCoordinator::subscribe(StageHandler handler) {
  const SubscriptionId id = published_->nextSubscription++;
  published_->subscribers.emplace(id, std::move(handler));
  return id;
}

void LoginProcessCoordinator::unsubscribe(SubscriptionId id) { published_->subscribers.erase(id); }

}  // namespace tessary
