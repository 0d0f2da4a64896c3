#pragma once

#include <filesystem>

#include "foundation/log_channel.h"

namespace tessary {

// Removes the temporary files that downloads cut short by a crash left in the sync folder, at any
// depth, and the temporary folders that earlier versions' downloads left. The walk does not follow
// symbolic links, and nothing but a regular file or a folder named exactly like a download's
// temporary item is removed (a link by that name stays). Each removal is logged at info level, each
// item that cannot be read or removed at warning level; a sync folder that does not exist is left
// to the pass to report. Must not run while a download runs: it would take that download's file away.
void removeDownloadLeftovers(const std::filesystem::path& syncFolder, const LogChannel& log);

}  // namespace tessary
