#include "accounts/authentication_client.h"

#include <nlohmann/json.hpp>

#include <optional>

#include "accounts/authentication_error.h"

namespace tessary::identity {
namespace {

using platform::secret_store::Credentials;

// A token request may take a while on a slow line, but not forever.
constexpr std::chrono::seconds kStallTimeout{60};

std::optional<std::string> optionalText(const nlohmann::json& body, const char* key) {
  const auto found = body.find(key);
  if (found == body.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

[[noreturn]] void refuse(const platform::http::HttpResponse& response) {
  const auto body = nlohmann::json::parse(response.body, nullptr, false);
  std::string code;
  std::string description;
  if (body.is_object()) {
    code = optionalText(body, "error").value_or("");
    description = optionalText(body, "error_description").value_or("");
  }
  throw AuthenticationError(response.statusCode, code, description);
}

Credentials readTokenResponse(const platform::http::HttpResponse& response, Clock::WallTime now) {
  const auto body = nlohmann::json::parse(response.body, nullptr, false);
  const auto notATokenResponse = [&] {
    return AuthenticationError(response.statusCode, "", "the answer is not a token response");
  };
  if (!body.is_object()) throw notATokenResponse();
  const auto accessToken = optionalText(body, "access_token");
  const auto expiresIn = body.find("expires_in");
  if (!accessToken || accessToken->empty() || expiresIn == body.end() ||
      !expiresIn->is_number_integer() || expiresIn->get<std::int64_t>() < 0) {
    throw notATokenResponse();
  }
  Credentials credentials;
  credentials.accessToken = *accessToken;
  credentials.tokenType = optionalText(body, "token_type").value_or("Bearer");
  credentials.expiresAt = std::chrono::floor<std::chrono::seconds>(now) +
                          std::chrono::seconds(expiresIn->get<std::int64_t>());
  credentials.refreshToken = optionalText(body, "refresh_token");
  credentials.idToken = optionalText(body, "id_token");
  credentials.scope = optionalText(body, "scope");
  return credentials;
}

}  // namespace

AuthenticationClient::AuthenticationClient(const IdentityTenant& tenant,
                                           platform::http::HttpClient& http, Clock& clock)
    : tenant_(tenant), http_(http), clock_(clock) {}

Credentials AuthenticationClient::exchangeCode(const std::string& code,
                                               const std::string& codeVerifier) const {
  return requestToken({{"grant_type", "authorization_code"},
                       {"client_id", tenant_.clientId()},
                       {"code", code},
                       {"code_verifier", codeVerifier},
                       {"redirect_uri", tenant_.redirectUri()}});
}

Credentials AuthenticationClient::renew(const std::string& refreshToken) const {
  return requestToken({{"grant_type", "refresh_token"},
                       {"client_id", tenant_.clientId()},
                       {"refresh_token", refreshToken}});
}

Credentials AuthenticationClient::requestToken(const QueryItems& form) const {
  const std::string body = encodeQuery(form);
  platform::http::HttpRequest request;
  request.method = "POST";
  request.url = tenant_.tokenUrl();
  request.headers = {{"Content-Type", "application/x-www-form-urlencoded"},
                     {"Accept", "application/json"}};
  request.body = {body};
  request.stallTimeout = kStallTimeout;
  // The form carries a code or a refresh token: it goes to the tenant and nowhere else.
  request.followRedirects = false;
  const auto response = http_.send(request);
  if (response.statusCode < 200 || response.statusCode > 299) refuse(response);
  return readTokenResponse(response, clock_.now());
}

}  // namespace tessary::identity
