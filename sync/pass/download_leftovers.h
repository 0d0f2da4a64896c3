#pragma once

#include <filesystem>

#include "foundation/log_channel.h"

namespace tessary {

// Removes what downloads cut short by a crash left in the sync folder, at any depth, and nothing
// the user made:
// - a regular file named exactly as a download names its temporary file;
// - a folder in which an earlier version wrote its download (".tessary-download-" and six letters
//   or digits), only while it holds nothing but what that version left there: nothing, or the one
//   regular file named by an upper-case UUID. A folder of that name with anything else in it is the
//   user's and stays, as does everything in it.
// The walk does not follow symbolic links, and a link, a pipe or a socket by such a name stays.
// Each removal is logged at info level, each item that cannot be read or removed at warning level;
// a sync folder that does not exist is left to the pass to report. Must not run while a download
// runs: it would take that download's file away.
void removeDownloadLeftovers(const std::filesystem::path& syncFolder, const LogChannel& log);

}  // namespace tessary
