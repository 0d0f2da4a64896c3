#pragma once

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string_view>

namespace tessary::platform::jwt {

// A token that is not a JWT in compact form with a JSON object as its header and its payload. Its
// text never quotes the token, which is a credential.
class JwtError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The claims of a JWT's payload as a JSON object. The signature is not checked: the app only reads
// the claims of the access token it was given for itself, and nothing else is done with a token.
nlohmann::json decodeClaims(std::string_view token);

}  // namespace tessary::platform::jwt
