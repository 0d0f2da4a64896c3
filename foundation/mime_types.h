#pragma once

#include <filesystem>
#include <string>
#include <unordered_map>

namespace tessary {

inline constexpr const char* kDefaultMimeType = "application/octet-stream";

// MIME types of the file extensions the app knows, keyed by lowercase extension without the dot;
// made once, on first use.
const std::unordered_map<std::string, std::string>& mimeTypesByExtension();

// The text after the last dot of the file's name, without the dot; empty when there is none.
std::string pathExtension(const std::filesystem::path& file);

// The MIME type an upload of `file` carries: the table's type for its extension in lower case, or
// kDefaultMimeType for an extension the table lacks or none.
std::string mimeTypeForFile(const std::filesystem::path& file);

}  // namespace tessary
