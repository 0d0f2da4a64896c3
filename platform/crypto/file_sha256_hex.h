#pragma once

#include <filesystem>
#include <string>

namespace tessary::platform::crypto {

// The SHA-256 digest of a file's bytes as 64 lowercase hexadecimal characters. The file is
// streamed through one large buffer, so memory does not grow with its size. Throws
// std::filesystem::filesystem_error when the file cannot be opened or read.
std::string fileSha256Hex(const std::filesystem::path& file);

// The same for a file that is already open for reading, from its current offset to its end. The
// descriptor stays open. `file` only names it in an error.
std::string fileSha256Hex(int descriptor, const std::filesystem::path& file);

}  // namespace tessary::platform::crypto
