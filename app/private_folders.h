#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tessary::app {

// Folders that only this user may enter, for what other local users must not read or take: the
// debug report's files and the instance socket.

// Why `folder` is not such a folder, as a few words that finish a sentence about it ("is a symbolic
// link", "belongs to user 65534", "has mode 0755, not 0700"); nullopt when it is one: a real folder
// (not a link to one), owned by this user, with mode 0700.
std::optional<std::string> whyNotPrivateFolder(const std::filesystem::path& folder);

// $XDG_RUNTIME_DIR when it is an absolute path to a private folder as above; empty otherwise.
std::filesystem::path privateRuntimeFolder();

// $TMPDIR when it is an absolute path, else "/tmp".
std::filesystem::path temporaryFolder();

// Where a private folder of the moment is made: the private runtime folder, else the temporary
// folder.
std::filesystem::path runtimeOrTemporaryFolder();

// Makes the new folder `folder`, with mode 0700 whatever the umask. Fails, with a
// std::filesystem::filesystem_error, when anything is there already: an item someone else made
// beforehand is never taken for one's own.
void makeNewPrivateFolder(const std::filesystem::path& folder);

}  // namespace tessary::app
