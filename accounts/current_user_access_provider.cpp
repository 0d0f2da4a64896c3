#include "accounts/current_user_access_provider.h"

#include "accounts/user.h"

namespace tessary {

std::optional<std::string> CurrentUserAccessProvider::currentAccessToken(std::chrono::seconds minimumValidity) {
  const auto user = User::current();
  if (!user) return std::nullopt;
  user->refreshAccess(minimumValidity);
  return user->access().token;
}

std::optional<std::string> CurrentUserAccessProvider::replaceRejectedToken(const std::string& rejectedToken,
                                                                          std::chrono::seconds minimumValidity) {
  const auto user = User::current();
  if (!user) return std::nullopt;
  user->replaceRejectedAccess(rejectedToken, minimumValidity);
  return user->access().token;
}

}  // namespace tessary
