#pragma once

#include <chrono>
#include <memory>

#include "accounts/auth.h"
#include "accounts/user.h"
#include "api/request_core.h"
#include "foundation/main_actor.h"
#include "store/persistent_container.h"

namespace tessary::app {

// The signed-in user as the launch finds it: restored from the stored credentials, made current,
// and its storage counters refreshed.
class UserSession {
 public:
  virtual ~UserSession() = default;

  // The user of the stored credentials, with an access valid for at least `minimumValidity`;
  // throws when either cannot be had.
  virtual std::shared_ptr<User> restoreUser(std::chrono::seconds minimumValidity) = 0;
  // Makes the user (or nobody) current and publishes it. Off the main thread (it writes the
  // app-group file).
  virtual void makeCurrent(std::shared_ptr<User> user) = 0;
  // Asks the service for the current user's storage counters; blocks.
  virtual void refreshStorage() = 0;
};

// The session over the stored credentials, the process's current user and the service.
class StoredUserSession final : public UserSession {
 public:
  // Each reference must outlive this.
  StoredUserSession(Auth& auth, store::PersistentContainer& container, MainActor& mainActor,
                    const Api::RequestCore& api)
      : auth_(auth), container_(container), mainActor_(mainActor), api_(api) {}

  std::shared_ptr<User> restoreUser(std::chrono::seconds minimumValidity) override;
  void makeCurrent(std::shared_ptr<User> user) override;
  void refreshStorage() override;

 private:
  Auth& auth_;
  store::PersistentContainer& container_;
  MainActor& mainActor_;
  const Api::RequestCore& api_;
};

}  // namespace tessary::app
