#pragma once

#include "sync/sync_user.h"

namespace tessary::app {

// The sync engine's view of User::current().
class CurrentSyncUser final : public CurrentUserProvider {
 public:
  std::shared_ptr<SyncUser> currentUser() const override;
};

}  // namespace tessary::app
