#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "api/request_core.h"
#include "foundation/main_actor.h"

namespace tessary {

// The signed-in state as the views show it. It lives on the main thread: it is read and changed
// only there, and every change is published to the subscribers there.
class UserObserver {
 public:
  enum class Field { isLoggedIn, displayName, email, syncPath, storageUsed, storageLimit };
  // Told which field was just set.
  using ChangeHandler = std::function<void(Field)>;
  using SubscriptionId = std::size_t;

  UserObserver() = default;
  UserObserver(const UserObserver&) = delete;
  UserObserver& operator=(const UserObserver&) = delete;

  // The app's one observer, made on first use.
  static UserObserver& shared();

  bool isLoggedIn() const { return isLoggedIn_; }
  const std::optional<std::string>& displayName() const { return displayName_; }
  const std::optional<std::string>& email() const { return email_; }
  // The sync folder's path.
  const std::optional<std::string>& syncPath() const { return syncPath_; }
  // Bytes in use.
  std::optional<std::int64_t> storageUsed() const { return storageUsed_; }
  // Bytes the plan allows.
  std::optional<std::int64_t> storageLimit() const { return storageLimit_; }

  void setIsLoggedIn(bool value);
  void setDisplayName(std::optional<std::string> value);
  void setEmail(std::optional<std::string> value);
  void setSyncPath(std::optional<std::string> value);
  void setStorageUsed(std::optional<std::int64_t> value);
  void setStorageLimit(std::optional<std::int64_t> value);

  // The share of the limit in use, for the account view: "25.00", or "?? " when unknown.
  std::string storageUsageText() const;

  SubscriptionId subscribe(ChangeHandler handler);
  void unsubscribe(SubscriptionId id);

  // Asks the API for the storage counters, then for the profile, and sets storageUsed and then
  // storageLimit from them on the main thread; a failed request empties its field. Blocks its caller
  // for the two requests, so the app runs it in a task; the main thread may call it too.
  void refreshStorage(MainActor& mainActor, const Api::RequestCore& api);

 private:
  void publish(Field field);

  bool isLoggedIn_ = false;
  std::optional<std::string> displayName_;
  std::optional<std::string> email_;
  std::optional<std::string> syncPath_;
  std::optional<std::int64_t> storageUsed_;
  std::optional<std::int64_t> storageLimit_;

  std::map<SubscriptionId, ChangeHandler> subscribers_;
  SubscriptionId nextSubscription_ = 0;
};

}  // namespace tessary
