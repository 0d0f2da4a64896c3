#include "platform/secret_store/credentials_json.h"

#include <cstdint>
#include <nlohmann/json.hpp>

#include "platform/secret_store/secret_store_error.h"

namespace tessary::platform::secret_store {
namespace {

constexpr const char* kAccessToken = "accessToken";
constexpr const char* kTokenType = "tokenType";
constexpr const char* kExpiresAt = "expiresAt";
constexpr const char* kRefreshToken = "refreshToken";
constexpr const char* kIdToken = "idToken";
constexpr const char* kScope = "scope";

// The messages name the field only: the parser's own would quote the secret it is reading.
[[noreturn]] void unreadable(const std::string& why) {
  throw SecretStoreError("stored credentials are unreadable: " + why);
}

std::string requiredText(const nlohmann::json& object, const char* key) {
  const auto field = object.find(key);
  if (field == object.end() || !field->is_string()) unreadable(std::string(key) + " is not text");
  return field->get<std::string>();
}

std::optional<std::string> optionalText(const nlohmann::json& object, const char* key) {
  const auto field = object.find(key);
  if (field == object.end() || field->is_null()) return std::nullopt;
  if (!field->is_string()) unreadable(std::string(key) + " is not text");
  return field->get<std::string>();
}

}  // namespace

std::string credentialsToJson(const Credentials& credentials) {
  nlohmann::json object = {
      {kAccessToken, credentials.accessToken},
      {kTokenType, credentials.tokenType},
      {kExpiresAt, static_cast<std::int64_t>(credentials.expiresAt.time_since_epoch().count())},
  };
  if (credentials.refreshToken) object[kRefreshToken] = *credentials.refreshToken;
  if (credentials.idToken) object[kIdToken] = *credentials.idToken;
  if (credentials.scope) object[kScope] = *credentials.scope;
  try {
    return object.dump();
  } catch (const nlohmann::json::type_error&) {
    throw SecretStoreError("credentials to store hold text that is not UTF-8");
  }
}

Credentials credentialsFromJson(std::string_view json) {
  const auto object = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false);
  if (object.is_discarded() || !object.is_object()) unreadable("not a JSON object");

  Credentials credentials;
  credentials.accessToken = requiredText(object, kAccessToken);
  credentials.tokenType = requiredText(object, kTokenType);
  const auto expiresAt = object.find(kExpiresAt);
  if (expiresAt == object.end() || !expiresAt->is_number_integer())
    unreadable(std::string(kExpiresAt) + " is not a whole number of seconds");
  credentials.expiresAt =
      std::chrono::sys_seconds(std::chrono::seconds(expiresAt->get<std::int64_t>()));
  credentials.refreshToken = optionalText(object, kRefreshToken);
  credentials.idToken = optionalText(object, kIdToken);
  credentials.scope = optionalText(object, kScope);
  return credentials;
}

}  // namespace tessary::platform::secret_store
