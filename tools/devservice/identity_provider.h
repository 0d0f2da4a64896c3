#pragma once

#include <httplib.h>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "tools/devservice/access_token_minter.h"
#include "tools/devservice/answer.h"
#include "tools/devservice/service_state.h"

namespace tessary::devservice {

// The identity provider's routes at their usual paths: GET /authorize signs one seeded user in at
// once (no page, no password) and redirects to the client's redirect_uri with a code and the
// client's state; POST /oauth/token (form or JSON body) exchanges a code whose PKCE verifier
// matches its S256 challenge, or a refresh token, for a JWT access token that the API accepts as
// that user's bearer token. Refresh tokens come with the scope offline_access and can be
// revoked. Errors follow RFC 6749: {"error", "error_description"}.
class IdentityProvider {
 public:
  static constexpr std::chrono::seconds kDefaultTokenLifetime{86400};

  // `baseUrl` gives "http://HOST:PORT", the provider named in the tokens.
  IdentityProvider(ServiceState& state, std::string userIdClaim, std::function<std::string()> baseUrl);

  // Whether the path (decoded segments) is one of these routes.
  static bool handles(const std::vector<std::string>& segments);
  Answer handle(const httplib::Request& request, const std::vector<std::string>& segments);

  // The user GET /authorize signs in. Throws std::invalid_argument for an unknown user.
  void signInAs(const std::string& userId);
  // signInAs, unless a user was chosen before.
  void signInAsUnlessChosen(const std::string& userId);
  void setAccessTokenLifetime(std::chrono::seconds lifetime);
  // With the page on, GET /authorize first answers a page with one button that signs the chosen
  // user in (the same request with "confirm=1"), for a person trying the app by hand.
  void setSignInPage(bool shown);
  // False when the token was not known (or revoked before).
  bool revokeRefreshToken(const std::string& refreshToken);
  // Every refresh token of the user becomes unusable, as when the provider forgets or revokes the
  // user's grants; how many there were.
  std::size_t revokeRefreshTokensOf(const std::string& userId);
  // From now on a refresh of one of `grantUserId`'s refresh tokens hands out an access token of
  // `tokenUserId` (a provider that mixed up its grants); nullopt ends it. Throws
  // std::invalid_argument for an unknown user.
  void refreshAnswersAs(const std::string& grantUserId, const std::optional<std::string>& tokenUserId);

 private:
  struct PendingCode {
    std::string userId;
    std::string clientId;
    std::string redirectUri;
    std::string codeChallenge;
    std::string scope;
    std::chrono::steady_clock::time_point expiresAt;
  };

  Answer authorize(const httplib::Request& request);
  Answer signInPage(const httplib::Request& request, const std::string& userId);
  Answer token(const httplib::Request& request);
  Answer exchangeCode(const std::map<std::string, std::string>& fields);
  Answer refresh(const std::map<std::string, std::string>& fields);
  Answer grantTokens(const std::string& userId, const std::string& clientId, const std::string& scope,
                     bool withRefreshToken);

  ServiceState& state_;
  const AccessTokenMinter minter_;
  std::function<std::string()> baseUrl_;

  std::mutex mutex_;
  std::optional<std::string> signingInUser_;
  std::chrono::seconds tokenLifetime_ = kDefaultTokenLifetime;
  bool signInPage_ = false;
  std::map<std::string, PendingCode> codes_;
  // Whose access token a refresh of a user's grant hands out, where it is not the user's own.
  std::map<std::string, std::string> refreshAnswerUser_;
};

}  // namespace tessary::devservice
