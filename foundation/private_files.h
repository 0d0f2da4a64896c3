#pragma once

#include <filesystem>

namespace tessary {

// The app-group folder holds the user's e-mail, name, sync folder and every file name: only the
// user may read it, whatever the process's umask. These give exact modes, also to folders and
// files made by an earlier version with wider ones. Each throws std::filesystem::filesystem_error
// when it cannot.

// Makes `folder` when missing (missing parents with the usual modes); either way it ends with mode
// 0700.
void makePrivateFolder(const std::filesystem::path& folder);

// Makes `file` empty when missing; either way it ends with mode 0600.
void makePrivateFile(const std::filesystem::path& file);

// Gives `file` mode 0600 when it is there; nothing when it is not.
void makeFilePrivateIfPresent(const std::filesystem::path& file);

}  // namespace tessary
