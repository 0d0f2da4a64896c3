#include "sync/changes/server_file_modified.h"

#include <utility>

#include "foundation/unicode_text.h"
#include "sync/changes/modification_description.h"
#include "sync/changes/stored_asset_path.h"
#include "sync/diff_error.h"

namespace tessary {

ServerFileModified::ServerFileModified(std::shared_ptr<store::CoreData> cd, ModificationType type, DiskItem disk,
                                       store::CDAssetReadOnly cdAsset,
                                       std::optional<store::CDProjectReadOnly> cdProject,
                                       Api::Assets::Models::Asset asset,
                                       std::optional<Api::Projects::Models::Project> project,
                                       ResolutionPriority priority)
    : cd(std::move(cd)),
      type(type),
      disk(std::move(disk)),
      cdProject(std::move(cdProject)),
      project(std::move(project)),
      cdAsset_(std::move(cdAsset)),
      asset_(std::move(asset)),
      priority_(priority) {}

std::optional<ModificationType> ServerFileModified::modificationType(const store::CDAssetReadOnly& cdAsset,
                                                                     const Api::Assets::Models::Asset& asset) {
  // A server that stores names in another Unicode form has not renamed anything.
  const bool filename = !cdAsset.apiFilePath || !canonicallyEqual(*cdAsset.apiFilePath, asset.filepath);
  const bool content = cdAsset.apiCurrentVersion != asset.currentVersion || !cdAsset.apiOriginalHash ||
                       *cdAsset.apiOriginalHash != asset.originalHash;
  if (!content && !filename) return std::nullopt;
  return ModificationType{.content = content, .filename = filename};
}

std::string ServerFileModified::logDescription() const {
  return "Server file " + asset_.rootRelativePath(project ? &*project : nullptr) + " " +
         modificationDescription(type, storedAssetPathForLog(cdAsset_, cdProject));
}

std::string ServerFileModified::errorDescription() const {
  return project ? "Error modifying project asset on server" : "Error modifying asset on server";
}

void ServerFileModified::recordFailure(const std::exception_ptr&) noexcept {}

void ServerFileModified::resolve() { throw DiffError(DiffError::actionNotImplemented); }

}  // namespace tessary
