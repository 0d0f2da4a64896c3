#include "accounts/current_user_id.h"

#include "accounts/user.h"

namespace tessary {

std::optional<std::string> currentUserId() {
  const auto user = User::current();
  if (!user) return std::nullopt;
  return user->id();
}

}  // namespace tessary
