#pragma once

#include <optional>
#include <string>

#include "store/cd_asset_read_only.h"
#include "store/cd_project_read_only.h"

namespace tessary {

// Where an asset row says its file lies below the sync folder: the project row's folder name, "/"
// and the row's path, or the row's path alone for a scrap. None when the row has no path or the
// project row no folder name.
std::optional<std::string> storedAssetPath(const store::CDAssetReadOnly& cdAsset,
                                           const std::optional<store::CDProjectReadOnly>& cdProject);

// The same for a log line, "<unknown>" in place of a missing path.
std::string storedAssetPathForLog(const store::CDAssetReadOnly& cdAsset,
                                  const std::optional<store::CDProjectReadOnly>& cdProject);

}  // namespace tessary
