#pragma once

#include <filesystem>

#include "foundation/folder_identity.h"

namespace tessary {

// Whether the folder at the sync folder's path is the one chosen (`chosen`: not a symbolic link,
// not another folder put there) and can be opened and read, as a listing of it needs: a cheap
// look, without a walk. The supervisor asks it while it waits for a folder that went away.
bool isListableSyncFolder(const std::filesystem::path& syncDirectory, const FolderIdentity& chosen);

}  // namespace tessary
