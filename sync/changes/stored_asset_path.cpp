#include "sync/changes/stored_asset_path.h"

namespace tessary {

std::optional<std::string> storedAssetPath(const store::CDAssetReadOnly& cdAsset,
                                           const std::optional<store::CDProjectReadOnly>& cdProject) {
  if (!cdAsset.apiFilePath) return std::nullopt;
  if (!cdProject) return *cdAsset.apiFilePath;
  if (!cdProject->filePath) return std::nullopt;
  return *cdProject->filePath + "/" + *cdAsset.apiFilePath;
}

std::string storedAssetPathForLog(const store::CDAssetReadOnly& cdAsset,
                                  const std::optional<store::CDProjectReadOnly>& cdProject) {
  return storedAssetPath(cdAsset, cdProject).value_or("<unknown>");
}

}  // namespace tessary
