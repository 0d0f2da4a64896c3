#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "accounts/auth.h"
#include "accounts/folder_bookmark.h"
#include "accounts/trash_folders.h"
#include "foundation/defaults_suite.h"
#include "foundation/main_actor.h"
#include "foundation/user_error.h"
#include "store/persistent_container.h"

namespace tessary {

class UserObserver;

// The signed-in account as the running app knows it. At most one is current (User::current());
// every writer of the current user calls User::publishCurrent right after.
class User {
 public:
  using UserError = tessary::UserError;

  // The app-group key that holds the sync folder's path for the badge extension.
  static constexpr const char* kSelectedDirPathKey = "selectedDirPath";

  // Builds the user for a fresh access from its stored user info: the id from the access token,
  // then the user-info row of a store object for that id, then the sync folder from the row's
  // bookmark, which is made anew (and the row updated) when it is stale. Throws the token's error
  // (Auth::AuthError tokenMissingUserId, JwtError), UserError noUserInCoreData or
  // couldNotRestoreUrl. `auth` and `container` must outlive the user.
  User(Auth::Access access, Auth& auth, store::PersistentContainer& container,
       const TrashFolders& trash = TrashFolders::fromEnvironment());

  User(const User&) = delete;
  User& operator=(const User&) = delete;

  const std::string& id() const { return id_; }
  Auth::Access access() const;
  void setAccess(Auth::Access access);
  const std::filesystem::path& syncDirectory() const { return syncDirectory_; }
  // The identity the sync folder had when the user was built (the folder chosen at sign-in, or the
  // one restored at launch): what is found at its path later must still have it to be synced.
  const FolderIdentity& syncDirectoryIdentity() const { return syncDirectoryIdentity_; }
  const std::string& email() const { return email_; }
  const std::string& displayName() const { return displayName_; }

  // Renews the access through Auth::getAccess when it expires within `minTtl` or has expired;
  // keeps it otherwise. Its errors are thrown and leave the access as it was; a renewal the
  // identity provider refused for good (the grant is gone, or the token names another user than
  // this one) is thrown as Api::SignInRequiredError. Any number of threads may call it at once.
  void refreshAccess(std::chrono::seconds minTtl);

  // Replaces the access after the service refused `rejectedToken`: renewed through
  // Auth::replaceRejectedAccess while the access still holds that token; when another caller
  // replaced it meanwhile, only refreshed as refreshAccess(minTtl) does. Throws as refreshAccess
  // does. Any number of threads may call it at once.
  void replaceRejectedAccess(const std::string& rejectedToken, std::chrono::seconds minTtl);

  // The sync folder a bookmark leads to, and whether the bookmark is stale; nothing when it leads
  // nowhere or into the Trash.
  static std::optional<ResolvedBookmark> resolveSyncDirectory(
      const FolderBookmark::Data& bookmark, const TrashFolders& trash = TrashFolders::fromEnvironment());

  // The current user, if anybody is signed in. Safe from any thread.
  static std::shared_ptr<User> current();
  static void setCurrent(std::shared_ptr<User> user);

  // Mirrors the current user: at once, "selectedDirPath" in the app-group defaults is set to the
  // sync folder's path or removed; then, in a task on the main actor, the observer shows the user
  // or nobody.
  static void publishCurrent(MainActor& mainActor, defaults::DefaultsSuite& appGroup,
                             UserObserver& observer);
  // The same with the app-group defaults and UserObserver::shared().
  static void publishCurrent(MainActor& mainActor);

 private:
  // The access `renew` gives, once its token names this user; a refusal for good is thrown as
  // Api::SignInRequiredError.
  Auth::Access renewedAccess(const std::function<Auth::Access()>& renew) const;

  Auth& auth_;
  std::string id_;
  mutable std::mutex accessMutex_;
  Auth::Access access_;
  std::filesystem::path syncDirectory_;
  FolderIdentity syncDirectoryIdentity_;
  std::string email_;
  std::string displayName_;
};

}  // namespace tessary
