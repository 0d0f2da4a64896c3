#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace tessary::devservice {

// base64url without padding, as JWTs and PKCE challenges use it.
std::string base64UrlEncode(std::string_view bytes);

// The S256 challenge of a PKCE code verifier: base64url of its SHA-256.
std::string s256Challenge(std::string_view verifier);

// Random bytes as base64url text; for codes and refresh tokens.
std::string randomToken(std::size_t byteCount = 32);

// Makes the access tokens of the identity provider: JWTs signed with HS256 under a key made for
// this service, carrying the user's id under the user-id claim.
class AccessTokenMinter {
 public:
  explicit AccessTokenMinter(std::string userIdClaim);

  const std::string& userIdClaim() const { return userIdClaim_; }

  // A token for `userId` from the provider at `providerUrl` for the client `audience`, valid
  // from `mintedAt` for `lifetime`.
  std::string mint(const std::string& userId, const std::string& providerUrl, const std::string& audience,
                   const std::string& scope, std::chrono::system_clock::time_point mintedAt,
                   std::chrono::seconds lifetime) const;

 private:
  std::string userIdClaim_;
  std::string signingKey_;
};

}  // namespace tessary::devservice
