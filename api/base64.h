#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tessary::Api {

// Standard base64 with padding, as JSON carries bytes.
std::string encodeBase64(std::string_view bytes);
// No value when `text` is not padded base64.
std::optional<std::string> decodeBase64(std::string_view text);

}  // namespace tessary::Api
