#include "accounts/user.h"

#include <utility>

#include "accounts/authentication_error.h"
#include "accounts/user_observer.h"
#include "api/sign_in_required_error.h"
#include "foundation/app_group_defaults.h"
#include "foundation/error_description.h"
#include "foundation/log.h"
#include "store/core_data.h"

namespace tessary {
namespace {

std::mutex currentMutex;
std::shared_ptr<User> currentUser;

}  // namespace

User::User(Auth::Access access, Auth& auth, store::PersistentContainer& container,
           const TrashFolders& trash)
    : auth_(auth), id_(access.userId(auth.config())), access_(std::move(access)) {
  store::CoreData coreData(container, id_);
  const auto userInfo = coreData.loadUserInfo();
  if (!userInfo) throw UserError::noUserInCoreData();

  const auto resolved = resolveSyncDirectory(userInfo->syncBookmark, trash);
  if (!resolved) throw UserError::couldNotRestoreUrl();
  if (resolved->isStale) {
    if (auto bookmark = FolderBookmark::makeData(resolved->folder)) {
      Log::coreData().debug("Updating user info in database");
      coreData.updateUserInfo(*userInfo, [&](store::CDUserInfo& row) { row.syncBookmark = std::move(*bookmark); });
    }
  }

  syncDirectory_ = resolved->folder;
  syncDirectoryIdentity_ = resolved->identity;
  email_ = userInfo->email;
  displayName_ = userInfo->displayName;
}

Auth::Access User::access() const {
  std::lock_guard lock(accessMutex_);
  return access_;
}

void User::setAccess(Auth::Access access) {
  std::lock_guard lock(accessMutex_);
  access_ = std::move(access);
}

void User::refreshAccess(std::chrono::seconds minTtl) {
  const auto expiresAt = access().expiresAt;
  if (expiresAt > auth_.clock().now() + minTtl) return;
  setAccess(renewedAccess([&] { return auth_.getAccess(minTtl); }));
}

void User::replaceRejectedAccess(const std::string& rejectedToken, std::chrono::seconds minTtl) {
  if (access().token != rejectedToken) return refreshAccess(minTtl);
  setAccess(renewedAccess([&] { return auth_.replaceRejectedAccess(rejectedToken, minTtl); }));
}

Auth::Access User::renewedAccess(const std::function<Auth::Access()>& renew) const {
  try {
    Auth::Access renewed = renew();
    // The stored credentials may have been another user's: whatever they renew into, this user's
    // folder is never synced with a token of somebody else.
    std::string named;
    try {
      named = renewed.userId(auth_.config());
    } catch (const std::exception&) {
    }
    if (named != id_) {
      Log::authentication().warning("The renewed access token does not name the signed-in user; it is not used");
      throw Auth::AuthError::renewedForAnotherUser();
    }
    return renewed;
  } catch (const identity::AuthenticationError& error) {
    // The provider forgot or revoked the grant: no later renewal can work.
    if (error.code() == "invalid_grant") throw Api::SignInRequiredError(std::current_exception());
    throw;
  } catch (const Auth::AuthError& error) {
    if (error.errorCase() == Auth::AuthError::Case::renewedForAnotherUser) {
      throw Api::SignInRequiredError(std::current_exception());
    }
    throw;
  }
}

std::optional<ResolvedBookmark> User::resolveSyncDirectory(const FolderBookmark::Data& bookmark,
                                                          const TrashFolders& trash) {
  auto resolved = resolveBookmarkData(bookmark);
  if (!resolved || trash.contains(resolved->folder)) return std::nullopt;
  return resolved;
}

std::shared_ptr<User> User::current() {
  std::lock_guard lock(currentMutex);
  return currentUser;
}

void User::setCurrent(std::shared_ptr<User> user) {
  std::lock_guard lock(currentMutex);
  currentUser = std::move(user);
}

void User::publishCurrent(MainActor& mainActor, defaults::DefaultsSuite& appGroup,
                          UserObserver& observer) {
  const auto user = current();
  try {
    if (user) {
      appGroup.set(kSelectedDirPathKey, {user->syncDirectory().string()});
    } else {
      appGroup.remove(kSelectedDirPathKey);
    }
  } catch (const std::exception& error) {
    Log::authentication().warning("Could not publish the sync folder to the app group",
                                  LogContext(descriptionForLog(error)));
  }
  mainActor.post([user, &observer] {
    observer.setIsLoggedIn(user != nullptr);
    observer.setDisplayName(user ? std::optional(user->displayName()) : std::nullopt);
    observer.setEmail(user ? std::optional(user->email()) : std::nullopt);
    observer.setSyncPath(user ? std::optional(user->syncDirectory().string()) : std::nullopt);
  });
}

void User::publishCurrent(MainActor& mainActor) {
  publishCurrent(mainActor, appGroupDefaults(), UserObserver::shared());
}

}  // namespace tessary
