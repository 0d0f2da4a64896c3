#include "app/user_session.h"

#include "accounts/user_observer.h"

namespace tessary::app {

std::shared_ptr<User> StoredUserSession::restoreUser(std::chrono::seconds minimumValidity) {
  auto access = auth_.getAccess(minimumValidity);
  return std::make_shared<User>(std::move(access), auth_, container_);
}

void StoredUserSession::makeCurrent(std::shared_ptr<User> user) {
  User::setCurrent(std::move(user));
  User::publishCurrent(mainActor_);
}

void StoredUserSession::refreshStorage() { UserObserver::shared().refreshStorage(mainActor_, api_); }

}  // namespace tessary::app
