#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/file_identity.h"

namespace tessary::defaults {

// The whole contents of `file`; nullopt when there is no such file. Throws
// std::filesystem::filesystem_error when the file is there but cannot be read in full (no
// permission, a folder, a failing read, ...).
std::optional<std::string> readFileContents(const std::filesystem::path& file);

// A file's contents with the identity of the file they were read from (taken from the open file,
// so a replacement between the look and the read cannot mix the two).
struct FileContents {
  std::string text;
  FileIdentity identity;
};
// The same as readFileContents, with the identity.
std::optional<FileContents> readFileContentsAndIdentity(const std::filesystem::path& file);

// Replaces `file` with `contents` so that anyone opening it sees either the old or the new contents
// in full: the contents go to a hidden temporary file in the same folder, are flushed to disk and
// then renamed over `file`. Creates the folder (and its parents) when missing, the folder itself with mode 0700. On failure the
// temporary file is removed, `file` is left as it was, and std::filesystem::filesystem_error is
// thrown.
void replaceFileContents(const std::filesystem::path& file, std::string_view contents);

// Removes `file`; a missing file is fine. Throws std::filesystem::filesystem_error when it cannot
// be removed.
void removeFile(const std::filesystem::path& file);

}  // namespace tessary::defaults
