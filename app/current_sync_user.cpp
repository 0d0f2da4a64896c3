#include "app/current_sync_user.h"

#include "accounts/user.h"

namespace tessary::app {
namespace {

class SignedInUser final : public SyncUser {
 public:
  explicit SignedInUser(std::shared_ptr<User> user) : user_(std::move(user)) {}

  std::string id() const override { return user_->id(); }
  std::filesystem::path syncDirectory() const override { return user_->syncDirectory(); }
  FolderIdentity syncDirectoryIdentity() const override { return user_->syncDirectoryIdentity(); }
  void refreshAccess(std::int64_t minTtlSeconds) override {
    user_->refreshAccess(std::chrono::seconds(minTtlSeconds));
  }

 private:
  std::shared_ptr<User> user_;
};

}  // namespace

std::shared_ptr<SyncUser> CurrentSyncUser::currentUser() const {
  auto user = User::current();
  if (!user) return nullptr;
  return std::make_shared<SignedInUser>(std::move(user));
}

}  // namespace tessary::app
