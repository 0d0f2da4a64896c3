#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "accounts/auth.h"
#include "accounts/login_attempts.h"
#include "accounts/login_error.h"
#include "accounts/trash_folders.h"
#include "api/me.h"
#include "api/request_core.h"
#include "foundation/defaults_suite.h"
#include "foundation/main_actor.h"
#include "platform/analytics/analytics.h"
#include "store/cd_user_info_read_only.h"
#include "store/core_data.h"
#include "store/persistent_container.h"

namespace tessary {

class UserObserver;

// Carries one sign-in from the first click to a signed-in user with a sync folder, in three steps
// that the sign-in sheet calls one after the other, each allowed in one stage only: startLogin
// (sign in, fetch the profile, look for a usable folder on record), setSyncDirectory (the folder the
// user chose when there was none) and finalizeLogin (make the folder, record user and folder, store
// the credentials, make the user current).
//
// The steps block and must not run on the main thread. The stage lives on the main thread: it
// changes there, through work posted to the main actor, so it reaches the views a moment after the
// step that caused it, and a step is allowed only once the change before it has arrived. The
// coordinator is released on the main thread, by the view that owns it.
class LoginProcessCoordinator {
 public:
  enum class Stage { notStarted, waitingForDirectory, hasDirectory, complete };
  using LoginError = tessary::LoginError;
  // Told, on the main thread, of the stage just entered.
  using StageHandler = std::function<void(Stage)>;
  using SubscriptionId = std::size_t;
  // Runs the browser sign-in with the given fallback choice.
  using Login = std::function<Auth::Access(bool useFallback)>;

  // What a sign-in works with; each must outlive the coordinator.
  struct Dependencies {
    Auth& auth;
    // Asks for the profile with the new token; nobody is the current user yet.
    const Api::RequestCore& api;
    store::PersistentContainer& container;
    platform::analytics::Analytics& analytics;
    MainActor& mainActor;
    // Where the signed-in user is published.
    defaults::DefaultsSuite& appGroup;
    UserObserver& userObserver;
    const TrashFolders& trash;
    LoginAttempts& attempts;
    // Empty: Auth::login.
    Login login = {};
  };

  explicit LoginProcessCoordinator(Dependencies dependencies);
  ~LoginProcessCoordinator();
  LoginProcessCoordinator(const LoginProcessCoordinator&) = delete;
  LoginProcessCoordinator& operator=(const LoginProcessCoordinator&) = delete;

  // The stage the views show. Safe from any thread.
  Stage stage() const;
  // The new sign-in's access, profile, stored user info, store object and sync folder, as the steps
  // so far left them. Safe from any thread.
  std::optional<Auth::Access> access() const;
  std::optional<Api::Users::Models::Me> userInfo() const;
  std::optional<store::CDUserInfoReadOnly> cdUserInfo() const;
  std::shared_ptr<store::CoreData> coreData() const;
  std::optional<std::filesystem::path> syncDirectory() const;
  // Whether the folder was chosen in this sign-in and is yet to be made.
  bool syncDirectoryMustBeCreated() const;

  // The credentials of a finished sign-in that the keyring did not keep, so the next start is
  // signed out: whether no keyring service was there at all, and the keyring's error.
  struct CredentialsNotKept {
    bool noKeyringService = false;
    std::string reason;
  };
  // Nothing before finalizeLogin and when the credentials were kept. Safe from any thread.
  std::optional<CredentialsNotKept> credentialsNotKept() const;

  // Allowed in notStarted. Signs in through the identity provider (in the browser after a failed
  // sign-in or two cancels in this run), then fetches the profile with the new token and loads the
  // user's stored user info. A stored folder that still resolves outside the Trash moves on to
  // hasDirectory, anything else to waitingForDirectory; so does a stored folder whose bookmark is
  // stale because the folder now at its path is the one another user's bookmark was made for. A failed sign-in is recorded and its error
  // thrown unchanged, as are the token's and the profile request's errors.
  void startLogin();

  // Allowed in waitingForDirectory. Takes the sync folder to make, an absolute path (the chosen
  // location with "Tessary" appended), and moves on to hasDirectory.
  void setSyncDirectory(const std::filesystem::path& folder);

  // Allowed in hasDirectory. Makes a newly chosen folder (with its missing parents) and erases the
  // user's earlier asset and project rows, records the profile and the folder in the user-info row,
  // stores the credentials (a refusal is only logged), makes the user current and publishes it,
  // reports the sign-in to analytics and moves on to complete. Credentials the keyring refused are
  // logged and told by credentialsNotKept(). Throws LoginError, the file system's
  // error for a folder it cannot make (having gone back to waitingForDirectory without a folder, so
  // that another can be chosen), and User's errors (what was written stays written).
  void finalizeLogin();

  // On the main thread only.
  SubscriptionId subscribe(StageHandler handler);
  void unsubscribe(SubscriptionId id);

 private:
  // What the views follow; posted stage changes hold it weakly, so one that arrives after the
  // coordinator was released does nothing.
  struct Published {
    std::atomic<Stage> stage = Stage::notStarted;
    // Stage changes posted and not yet arrived.
    std::atomic<int> pendingChanges = 0;
    // Main thread only.
    std::map<SubscriptionId, StageHandler> subscribers;
    SubscriptionId nextSubscription = 0;
  };
  // One step under way; a second step at the same time is out of order.
  class Step;

  void changeStage(Stage stage);
  // Whether another user's stored bookmark still leads to `folder` itself (not stale).
  static bool isAnotherUsersFolder(store::CoreData& coreData, const std::filesystem::path& folder);
  // The user-info row written with the profile and, when the folder is new to it, the folder.
  void writeUserInfo(store::CoreData& coreData, const Api::Users::Models::Me& profile,
                     const std::filesystem::path& folder, const std::vector<std::uint8_t>& bookmark);
  void reportToAnalytics(const std::string& userId, const Api::Users::Models::Me& profile);

  Dependencies dependencies_;
  std::shared_ptr<Published> published_;
  std::atomic<bool> stepRunning_ = false;

  mutable std::mutex fieldsMutex_;
  std::optional<Auth::Access> access_;
  std::optional<Api::Users::Models::Me> userInfo_;
  std::optional<store::CDUserInfoReadOnly> cdUserInfo_;
  std::shared_ptr<store::CoreData> coreData_;
  std::optional<std::filesystem::path> syncDirectory_;
  bool syncDirectoryMustBeCreated_ = false;
  std::optional<CredentialsNotKept> credentialsNotKept_;
};

}  // namespace tessary
