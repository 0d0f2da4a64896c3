#pragma once

#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <future>
#include <string>

#include "accounts/authentication_client.h"
#include "accounts/credentials_manager.h"
#include "accounts/identity_tenant.h"
#include "accounts/web_auth.h"
#include "foundation/clock.h"
#include "foundation/environment_based_config.h"
#include "foundation/main_actor.h"
#include "foundation/task_runner.h"
#include "platform/http/http_client.h"
#include "platform/secret_store/credentials_store.h"
#include "platform/url_opener/url_opener.h"

namespace tessary {

// The app's one contact with the identity provider and the stored credentials: browser sign-in,
// access tokens valid for long enough, and deleting the credentials at log out. The app makes one
// and hands it to whatever signs in or renews.
class Auth {
 public:
  using Credentials = platform::secret_store::Credentials;

  // One proof of sign-in, filled from a credentials record.
  struct Access {
    // When the access token stops being valid (the record's expiry).
    Clock::WallTime expiresAt;
    // The bearer token sent to the API.
    std::string token;
    // The whole record, kept so that it can be stored later.
    Credentials credentials;

    static Access fromCredentials(const Credentials& credentials);

    // The service's user id: the text claim named by the configuration's user-id claim. Throws
    // AuthError tokenMissingUserId when the claim is missing or not text, and the decoder's JwtError
    // when the token is no JWT.
    std::string userId(const EnvironmentBasedConfig& config = EnvironmentBasedConfig::current()) const;
  };

  // Failures of the sign-in itself; they have no texts of their own.
  class AuthError : public std::exception {
   public:
    enum class Case { cannotRenewAccess, tokenMissingUserId, renewedForAnotherUser };

    explicit AuthError(Case errorCase) : case_(errorCase) {}
    // No stored credentials that hold a refresh token.
    static AuthError cannotRenewAccess() { return AuthError(Case::cannotRenewAccess); }
    // The access token carries no text claim under the user-id claim's name.
    static AuthError tokenMissingUserId() { return AuthError(Case::tokenMissingUserId); }
    // A renewal handed out an access token that does not name the user of the access it renews.
    static AuthError renewedForAnotherUser() { return AuthError(Case::renewedForAnotherUser); }

    Case errorCase() const { return case_; }
    const char* what() const noexcept override;

    friend bool operator==(const AuthError& a, const AuthError& b) { return a.case_ == b.case_; }

   private:
    Case case_;
  };

  static constexpr const char* kScope = "manage:assets manage:projects manage:profile offline_access";

  // What the sign-in works with; each must outlive the Auth.
  struct Platform {
    const EnvironmentBasedConfig& config;
    // Names the callback's scheme and the stored credentials' service.
    std::string bundleId;
    platform::secret_store::CredentialsStore& credentialsStore;
    platform::http::HttpClient& http;
    platform::url_opener::UrlOpener& urlOpener;
    // Receives the sign-in's completion.
    MainActor& mainActor;
    // Runs the deletion of the credentials.
    TaskRunner& taskRunner;
    Clock& clock;
  };

  explicit Auth(Platform platform);
  Auth(const Auth&) = delete;
  Auth& operator=(const Auth&) = delete;

  // An access whose token stays valid for more than `minTtl`, renewed through the refresh token
  // when the stored one expires sooner. Throws AuthError cannotRenewAccess, without any request,
  // when no stored credentials hold a refresh token; the credentials manager's errors unchanged.
  // A renewal that the keychain does not take is used all the same (see CredentialsManager). A
  // renewed token that does not name the user of the stored one is neither stored nor returned:
  // AuthError renewedForAnotherUser.
  Access getAccess(std::chrono::seconds minTtl);

  // An access in place of one whose token the service refused: renewed while the stored record
  // still holds `rejectedToken` (concurrent callers share one renewal), else the stored one as
  // getAccess(minTtl) gives it. Throws as getAccess does.
  Access replaceRejectedAccess(const std::string& rejectedToken, std::chrono::seconds minTtl);

  // Signs in through the browser and blocks until the sign-in ended; nothing is stored yet. Every
  // sign-in goes through the browser here, as no system sign-in sheet exists, so `useFallback`
  // changes nothing. Never call it on the main thread, which delivers the sign-in's end. Throws
  // the sign-in client's errors unchanged, cancellation included.
  Access login(bool useFallback);

  // Deletes the stored credentials in the background. The future tells whether a record was
  // deleted (false: none was stored) or holds the store's error; callers may wait for it or not.
  std::future<bool> clearCredentials();

  // Stores a new sign-in's record (true or false), and answers whether renewal is possible.
  identity::CredentialsManager& credentialsManager() { return credentialsManager_; }
  // The pending browser sign-in: the app resumes it with the callback URL or cancels it.
  identity::WebAuth& webAuth() { return webAuth_; }

  Clock& clock() const { return clock_; }
  const EnvironmentBasedConfig& config() const { return config_; }

 private:
  // Throws AuthError renewedForAnotherUser, with a warning in the log, unless both tokens name one
  // and the same user.
  static void checkSameUser(const Credentials& renewing, const Credentials& renewed,
                            const EnvironmentBasedConfig& config);

  const EnvironmentBasedConfig& config_;
  platform::url_opener::UrlOpener& urlOpener_;
  MainActor& mainActor_;
  TaskRunner& taskRunner_;
  Clock& clock_;
  const identity::IdentityTenant tenant_;
  const identity::AuthenticationClient authenticationClient_;
  identity::CredentialsManager credentialsManager_;
  identity::WebAuth webAuth_;
};

}  // namespace tessary

template <>
struct std::hash<tessary::Auth::AuthError> {
  std::size_t operator()(const tessary::Auth::AuthError& error) const noexcept {
    return std::hash<int>()(static_cast<int>(error.errorCase()));
  }
};
