#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tessary {

// The file URL of an absolute path as text, "file://" and the path with every byte outside the
// characters a URL path allows percent-encoded ("/home/ann/a b.txt" gives
// "file:///home/ann/a%20b.txt"). The app keys an item's sync status by it and the badge extension
// looks statuses up by it, so both must make it here. A relative path is made absolute first.
std::string fileUrlText(const std::filesystem::path& path);

// Appends `path` to `text` with the bytes percent-encoded as fileUrlText encodes them.
void appendPercentEncodedPath(std::string& text, std::string_view path);

}  // namespace tessary
