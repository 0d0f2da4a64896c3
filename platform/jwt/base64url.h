#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tessary::platform::jwt {

// Decodes base64url without padding (RFC 4648 section 5, as JWTs use it). Nothing when the text
// holds a character outside the alphabet (padding included) or has a length no encoding gives.
std::optional<std::string> decodeBase64Url(std::string_view text);

}  // namespace tessary::platform::jwt
