#pragma once

#include <filesystem>

namespace tessary {

// Renames `from` to `to` on the same file system, and fails rather than replace an item that
// already is at `to` (std::filesystem::rename would replace it without a word). Throws
// std::filesystem::filesystem_error; with an item at `to` its code is EEXIST.
void moveWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace tessary
