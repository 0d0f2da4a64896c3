#include "platform/jwt/jwt_claims.h"

#include <algorithm>
#include <string>

#include "platform/jwt/base64url.h"

namespace tessary::platform::jwt {
namespace {

// One base64url segment holding a JSON object. The parser's own messages quote the text they
// stumbled on, so they are replaced by one that names the segment only.
nlohmann::json decodeObjectSegment(std::string_view segment, const char* name) {
  const auto bytes = decodeBase64Url(segment);
  if (!bytes) throw JwtError(std::string("JWT ") + name + " is not base64url");
  auto value = nlohmann::json::parse(*bytes, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) throw JwtError(std::string("JWT ") + name + " is not JSON");
  if (!value.is_object()) throw JwtError(std::string("JWT ") + name + " is not a JSON object");
  return value;
}

}  // namespace

nlohmann::json decodeClaims(std::string_view token) {
  // Compact form: header.payload.signature. Five parts would be an encrypted token, which the app
  // is never given.
  if (std::count(token.begin(), token.end(), '.') != 2)
    throw JwtError("JWT does not have three dot-separated parts");
  const auto firstDot = token.find('.');
  const auto secondDot = token.find('.', firstDot + 1);
  const auto header = token.substr(0, firstDot);
  const auto payload = token.substr(firstDot + 1, secondDot - firstDot - 1);
  const auto signature = token.substr(secondDot + 1);

  decodeObjectSegment(header, "header");
  if (!decodeBase64Url(signature)) throw JwtError("JWT signature is not base64url");
  return decodeObjectSegment(payload, "payload");
}

}  // namespace tessary::platform::jwt
