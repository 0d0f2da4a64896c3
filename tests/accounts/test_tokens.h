#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "accounts/pkce.h"

namespace tessary::test {

// A JWT in compact form with these claims; the signature is never checked by the app.
inline std::string jwtWithClaims(const nlohmann::json& claims) {
  return identity::base64UrlEncode(R"({"alg":"RS256","typ":"JWT"})") + "." +
         identity::base64UrlEncode(claims.dump()) + "." + identity::base64UrlEncode("signature");
}

}  // namespace tessary::test
