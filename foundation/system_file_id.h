#pragma once

#include <cstdint>
#include <filesystem>

#include "foundation/path_error.h"

namespace tessary {

// The file-system number (inode) of the item at `path`, itself and not what a symbolic link points
// to. It stays the same across renames and moves on one volume, which is how an item is recognised
// after it moved. Throws PathError::couldNotReadSystemFileId when the item cannot be read.
std::int64_t systemFileId(const std::filesystem::path& path);

}  // namespace tessary
