#include "accounts/auth.h"

#include <memory>
#include <optional>
#include <utility>

#include "accounts/fallback_auth_user_agent.h"
#include "foundation/log.h"
#include "platform/jwt/jwt_claims.h"

namespace tessary {

Auth::Access Auth::Access::fromCredentials(const Credentials& credentials) {
  return {credentials.expiresAt, credentials.accessToken, credentials};
}

std::string Auth::Access::userId(const EnvironmentBasedConfig& config) const {
  const nlohmann::json claims = platform::jwt::decodeClaims(token);
  const auto claim = claims.find(config.auth0UserIdClaim);
  if (claim == claims.end() || !claim->is_string()) throw AuthError::tokenMissingUserId();
  return claim->get<std::string>();
}

void Auth::checkSameUser(const Credentials& renewing, const Credentials& renewed,
                         const EnvironmentBasedConfig& config) {
  std::optional<std::string> owner;
  std::optional<std::string> named;
  try {
    owner = Access::fromCredentials(renewing).userId(config);
    named = Access::fromCredentials(renewed).userId(config);
  } catch (const std::exception&) {
    // A token whose user cannot be read may be anybody's.
  }
  if (owner && named && *owner == *named) return;
  Log::authentication().warning("The renewed access token does not name the signed-in user; it is not used");
  throw AuthError::renewedForAnotherUser();
}

const char* Auth::AuthError::what() const noexcept {
  switch (case_) {
    case Case::cannotRenewAccess:
      return "The operation couldn\u2019t be completed. (AuthError error 0.)";
    case Case::tokenMissingUserId:
      return "The operation couldn\u2019t be completed. (AuthError error 1.)";
    case Case::renewedForAnotherUser:
      return "The operation couldn\u2019t be completed. (AuthError error 2.)";
  }
  return "The operation couldn\u2019t be completed.";
}

Auth::Auth(Platform platform)
    : config_(platform.config),
      urlOpener_(platform.urlOpener),
      mainActor_(platform.mainActor),
      taskRunner_(platform.taskRunner),
      clock_(platform.clock),
      tenant_(identity::IdentityTenant::fromConfig(platform.config, platform.bundleId)),
      authenticationClient_(tenant_, platform.http, platform.clock),
      credentialsManager_(platform.credentialsStore, authenticationClient_, platform.clock,
                          [&config = platform.config](const Credentials& renewing, const Credentials& renewed) {
                            checkSameUser(renewing, renewed, config);
                          }),
      webAuth_(authenticationClient_) {}

Auth::Access Auth::getAccess(std::chrono::seconds minTtl) {
  if (!credentialsManager_.canRenew()) throw AuthError::cannotRenewAccess();
  const Credentials credentials = credentialsManager_.credentials(minTtl);
  Log::authentication().debug("Loaded or renewed credentials from keychain");
  return Access::fromCredentials(credentials);
}

Auth::Access Auth::replaceRejectedAccess(const std::string& rejectedToken, std::chrono::seconds minTtl) {
  if (!credentialsManager_.canRenew()) throw AuthError::cannotRenewAccess();
  const Credentials credentials = credentialsManager_.credentialsReplacing(rejectedToken, minTtl);
  Log::authentication().debug("Replaced credentials the service refused");
  return Access::fromCredentials(credentials);
}

Auth::Access Auth::login(bool useFallback) {
  // There is no system sign-in sheet to choose instead of the browser.
  (void)useFallback;
  Log::authentication().debug("Starting auth0 login");
  const auto provider = [this](const std::string& url, identity::WebAuthCompletion completion) {
    return std::make_shared<FallbackAuthUserAgent>(
        url, std::move(completion), FallbackAuthUserAgent::Platform{urlOpener_, mainActor_, webAuth_});
  };
  const Credentials credentials = webAuth_.start(kScope, {{"prompt", "login"}}, provider);
  return Access::fromCredentials(credentials);
}

std::future<bool> Auth::clearCredentials() {
  auto deleted = std::make_shared<std::promise<bool>>();
  auto answer = deleted->get_future();
  taskRunner_.post([this, deleted] {
    try {
      deleted->set_value(credentialsManager_.clear());
    } catch (...) {
      deleted->set_exception(std::current_exception());
    }
  });
  return answer;
}

}  // namespace tessary
