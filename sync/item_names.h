#pragma once

#include <string>
#include <string_view>

namespace tessary {

// Whether a path below the sync folder ("Album/.cache/take.wav", "/" between components) names a
// hidden item or lies below a hidden folder: a component that starts with ".". The listing skips
// such items, and so do the store's rows and the server's records, so that neither side asks to
// download, delete or confirm what the other never shows.
bool isHiddenPath(std::string_view relativePath);

// The folder name a server project gets in the sync folder: every ":" becomes a blank, then every
// "/" becomes ":" (a folder name cannot hold "/").
std::string folderNameForProject(std::string_view serverName);

}  // namespace tessary
