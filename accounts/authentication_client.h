#pragma once

#include <string>

#include "accounts/identity_tenant.h"
#include "accounts/url_query.h"
#include "foundation/clock.h"
#include "platform/http/http_client.h"
#include "platform/secret_store/credentials.h"

namespace tessary::identity {

// The identity provider's token endpoint (RFC 6749 section 4.1.3 and 6, with the PKCE verifier of
// RFC 7636). Each call is one blocking request on the caller's thread. Throws AuthenticationError
// when the provider refuses or answers with no token response, and the HTTP client's TransportError
// when no answer arrives.
class AuthenticationClient {
 public:
  // All three must outlive the client.
  AuthenticationClient(const IdentityTenant& tenant, platform::http::HttpClient& http, Clock& clock);

  const IdentityTenant& tenant() const { return tenant_; }

  // The credentials for the authorization code of a browser sign-in.
  platform::secret_store::Credentials exchangeCode(const std::string& code,
                                                   const std::string& codeVerifier) const;
  // New credentials through a refresh token. Parts the provider leaves out of its answer (a refresh
  // token that was not replaced, the ID token) are left out here too.
  platform::secret_store::Credentials renew(const std::string& refreshToken) const;

 private:
  platform::secret_store::Credentials requestToken(const QueryItems& form) const;

  const IdentityTenant& tenant_;
  platform::http::HttpClient& http_;
  Clock& clock_;
};

}  // namespace tessary::identity
