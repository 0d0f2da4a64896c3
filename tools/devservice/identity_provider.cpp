#include "tools/devservice/identity_provider.h"

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <utility>

#include "tools/devservice/form_fields.h"
#include "tools/devservice/service_error.h"

namespace tessary::devservice {
namespace {

// A code is meant to be exchanged right away.
constexpr std::chrono::minutes kCodeLifetime{10};

Answer oauthError(int status, const std::string& error, const std::string& description) {
  return {status, nlohmann::json{{"error", error}, {"error_description", description}}.dump()};
}

// The fields of a token request, from a form or a JSON object of texts; nullopt when neither.
std::optional<std::map<std::string, std::string>> tokenRequestFields(const httplib::Request& request) {
  if (!request.get_header_value("Content-Type").starts_with("application/json")) {
    return decodeFormFields(request.body);
  }
  const auto body = nlohmann::json::parse(request.body, nullptr, false);
  if (!body.is_object()) return std::nullopt;
  std::map<std::string, std::string> fields;
  for (const auto& [name, value] : body.items()) {
    if (!value.is_string()) return std::nullopt;
    fields.emplace(name, value.get<std::string>());
  }
  return fields;
}

std::string field(const std::map<std::string, std::string>& fields, const std::string& name) {
  const auto found = fields.find(name);
  return found == fields.end() ? std::string() : found->second;
}

bool hasScope(const std::string& scopes, const std::string& wanted) {
  std::size_t start = 0;
  while (start <= scopes.size()) {
    const auto end = scopes.find(' ', start);
    if (scopes.substr(start, end == std::string::npos ? std::string::npos : end - start) == wanted) return true;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return false;
}

std::string htmlEscaped(const std::string& text) {
  std::string escaped;
  for (const char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      case '\'': escaped += "&#39;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

}  // namespace

IdentityProvider::IdentityProvider(ServiceState& state, std::string userIdClaim,
                                   std::function<std::string()> baseUrl)
    : state_(state), minter_(std::move(userIdClaim)), baseUrl_(std::move(baseUrl)) {}

bool IdentityProvider::handles(const std::vector<std::string>& segments) {
  return (segments.size() == 1 && segments[0] == "authorize") ||
         (segments.size() == 2 && segments[0] == "oauth" && segments[1] == "token");
}

Answer IdentityProvider::handle(const httplib::Request& request, const std::vector<std::string>& segments) {
  if (segments.size() == 1) {
    if (request.method != "GET") return oauthError(405, "invalid_request", "GET only");
    return authorize(request);
  }
  if (request.method != "POST") return oauthError(405, "invalid_request", "POST only");
  return token(request);
}

void IdentityProvider::signInAs(const std::string& userId) {
  try {
    state_.me(userId);
  } catch (const ServiceError&) {
    throw std::invalid_argument("no user " + userId);
  }
  std::lock_guard lock(mutex_);
  signingInUser_ = userId;
}

void IdentityProvider::signInAsUnlessChosen(const std::string& userId) {
  {
    std::lock_guard lock(mutex_);
    if (signingInUser_) return;
  }
  signInAs(userId);
}

void IdentityProvider::setSignInPage(bool shown) {
  std::lock_guard lock(mutex_);
  signInPage_ = shown;
}

void IdentityProvider::setAccessTokenLifetime(std::chrono::seconds lifetime) {
  if (lifetime.count() <= 0) throw std::invalid_argument("a token lifetime must be positive");
  std::lock_guard lock(mutex_);
  tokenLifetime_ = lifetime;
}

bool IdentityProvider::revokeRefreshToken(const std::string& refreshToken) {
  return state_.revokeRefresh(refreshToken);
}

std::size_t IdentityProvider::revokeRefreshTokensOf(const std::string& userId) {
  return state_.revokeRefreshOf(userId);
}

void IdentityProvider::refreshAnswersAs(const std::string& grantUserId, const std::optional<std::string>& tokenUserId) {
  for (const auto* userId : {&grantUserId, tokenUserId ? &*tokenUserId : nullptr}) {
    if (!userId) continue;
    try {
      state_.me(*userId);
    } catch (const ServiceError&) {
      throw std::invalid_argument("no user " + *userId);
    }
  }
  std::lock_guard lock(mutex_);
  if (tokenUserId) {
    refreshAnswerUser_[grantUserId] = *tokenUserId;
  } else {
    refreshAnswerUser_.erase(grantUserId);
  }
}

Answer IdentityProvider::authorize(const httplib::Request& request) {
  const auto param = [&](const char* name) { return request.get_param_value(name); };
  if (param("response_type") != "code") {
    return oauthError(400, "unsupported_response_type", "only the authorization-code flow is offered");
  }
  if (param("client_id").empty() || param("redirect_uri").empty()) {
    return oauthError(400, "invalid_request", "client_id and redirect_uri are required");
  }
  if (param("code_challenge_method") != "S256" || param("code_challenge").size() != 43) {
    return oauthError(400, "invalid_request", "a PKCE code_challenge with the method S256 is required");
  }

  std::optional<std::string> pageFor;
  {
    std::lock_guard lock(mutex_);
    if (signInPage_ && param("confirm") != "1") pageFor = signingInUser_;
  }
  if (pageFor) return signInPage(request, *pageFor);
  std::string code = randomToken();
  {
    std::lock_guard lock(mutex_);
    if (!signingInUser_) return oauthError(400, "access_denied", "no user to sign in");
    codes_[code] = {*signingInUser_, param("client_id"), param("redirect_uri"), param("code_challenge"),
                    param("scope"), std::chrono::steady_clock::now() + kCodeLifetime};
  }
  const std::string& redirectUri = param("redirect_uri");
  std::string location = redirectUri + (redirectUri.find('?') == std::string::npos ? "?" : "&") +
                         "code=" + percentEncodeQueryValue(code);
  if (request.has_param("state")) location += "&state=" + percentEncodeQueryValue(param("state"));
  return {302, "", "application/json", {{"Location", location}}};
}

Answer IdentityProvider::signInPage(const httplib::Request& request, const std::string& userId) {
  std::string name = userId;
  try {
    name = state_.me(userId).displayName;
  } catch (const std::exception&) {
  }
  std::string fields;
  for (const auto& [key, value] : request.params) {
    if (key == "confirm") continue;
    fields += "<input type=\"hidden\" name=\"" + htmlEscaped(key) + "\" value=\"" + htmlEscaped(value) + "\">";
  }
  const std::string body =
      "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Sign in</title></head><body>"
      "<h1>Tessary development sign-in</h1><form method=\"get\" action=\"/authorize\">" +
      fields + "<input type=\"hidden\" name=\"confirm\" value=\"1\"><button type=\"submit\">Sign in as " +
      htmlEscaped(name) + "</button></form></body></html>";
  return {200, body, "text/html; charset=utf-8"};
}

Answer IdentityProvider::token(const httplib::Request& request) {
  const auto fields = tokenRequestFields(request);
  if (!fields) return oauthError(400, "invalid_request", "the body is neither a form nor a JSON object of texts");
  const std::string grantType = field(*fields, "grant_type");
  if (grantType == "authorization_code") return exchangeCode(*fields);
  if (grantType == "refresh_token") return refresh(*fields);
  return oauthError(400, "unsupported_grant_type", "grant_type must be authorization_code or refresh_token");
}

Answer IdentityProvider::exchangeCode(const std::map<std::string, std::string>& fields) {
  std::optional<PendingCode> pending;
  {
    std::lock_guard lock(mutex_);
    // A code serves one exchange, whether that succeeds or not.
    if (const auto found = codes_.find(field(fields, "code")); found != codes_.end()) {
      pending = std::move(found->second);
      codes_.erase(found);
    }
  }
  if (!pending || pending->expiresAt < std::chrono::steady_clock::now()) {
    return oauthError(400, "invalid_grant", "Invalid authorization code");
  }
  if (field(fields, "client_id") != pending->clientId || field(fields, "redirect_uri") != pending->redirectUri) {
    return oauthError(400, "invalid_grant", "client_id or redirect_uri differ from the authorization request");
  }
  const std::string verifier = field(fields, "code_verifier");
  if (verifier.size() < 43 || verifier.size() > 128 || s256Challenge(verifier) != pending->codeChallenge) {
    return oauthError(400, "invalid_grant", "The code_verifier does not match the code_challenge");
  }
  return grantTokens(pending->userId, pending->clientId, pending->scope, hasScope(pending->scope, "offline_access"));
}

Answer IdentityProvider::refresh(const std::map<std::string, std::string>& fields) {
  const auto grant = state_.refreshGrant(field(fields, "refresh_token"));
  std::string tokenUserId = grant ? grant->userId : std::string();
  if (grant) {
    std::lock_guard lock(mutex_);
    if (const auto other = refreshAnswerUser_.find(grant->userId); other != refreshAnswerUser_.end()) {
      tokenUserId = other->second;
    }
  }
  if (!grant || field(fields, "client_id") != grant->clientId) {
    return oauthError(400, "invalid_grant", "Unknown or invalid refresh token.");
  }
  return grantTokens(tokenUserId, grant->clientId, grant->scope, false);
}

Answer IdentityProvider::grantTokens(const std::string& userId, const std::string& clientId,
                                     const std::string& scope, bool withRefreshToken) {
  std::chrono::seconds lifetime;
  {
    std::lock_guard lock(mutex_);
    lifetime = tokenLifetime_;
  }
  const std::string accessToken =
      minter_.mint(userId, baseUrl_() + "/", clientId, scope, std::chrono::system_clock::now(), lifetime);
  state_.grantToken(accessToken, userId);

  nlohmann::json body = {{"access_token", accessToken},
                         {"token_type", "Bearer"},
                         {"expires_in", lifetime.count()},
                         {"scope", scope}};
  if (withRefreshToken) {
    const std::string refreshToken = randomToken();
    state_.grantRefresh(refreshToken, {userId, clientId, scope});
    body["refresh_token"] = refreshToken;
  }
  return {200, body.dump(), "application/json", {{"Cache-Control", "no-store"}}};
}

}  // namespace tessary::devservice
