#pragma once

#include <filesystem>

namespace tessary {

// Whether the sync folder can be opened and read, as a listing of it needs: a cheap look, without a
// walk. The supervisor asks it while it waits for a folder that went away.
bool isListableSyncFolder(const std::filesystem::path& syncDirectory);

}  // namespace tessary
