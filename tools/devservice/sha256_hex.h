#pragma once

#include <string>
#include <string_view>

namespace tessary::devservice {

// SHA-256 of `bytes` as 64 lowercase hexadecimal characters, as the API reports "originalHash".
std::string sha256Hex(std::string_view bytes);

}  // namespace tessary::devservice
