#include "sync/changes/local_file_modified.h"

#include <utility>

#include "foundation/unicode_text.h"
#include "sync/changes/modification_description.h"
#include "sync/changes/stored_asset_path.h"
#include "sync/diff_error.h"
#include "sync/sync_date.h"

namespace tessary {

LocalFileModified::LocalFileModified(std::shared_ptr<store::CoreData> cd, ModificationType type, DiskItem disk,
                                     store::CDAssetReadOnly cdAsset, std::optional<store::CDProjectReadOnly> cdProject,
                                     ResolutionPriority priority)
    : cd(std::move(cd)),
      type(type),
      disk(std::move(disk)),
      cdAsset(std::move(cdAsset)),
      cdProject(std::move(cdProject)),
      priority_(priority) {}

std::optional<ModificationType> LocalFileModified::modificationType(const DiskItem& disk,
                                                                    const store::CDAssetReadOnly& cdAsset,
                                                                    FileHashCache& hashes) {
  // A name restored in another Unicode form is the same name.
  const bool filename = !(cdAsset.apiFilePath && canonicallyEqual(*cdAsset.apiFilePath, disk.relativePath));

  bool content = false;
  const auto lastSync = cdAsset.lastSyncDate ? parseSyncDate(*cdAsset.lastSyncDate) : std::nullopt;
  // A file untouched since its last sync is not read: passes over large folders stay cheap.
  if (!(lastSync && disk.lastModificationDate < *lastSync)) {
    try {
      content = !cdAsset.apiOriginalHash || hashes.fileSha256Hex(disk.url, disk.systemFileId) != *cdAsset.apiOriginalHash;
    } catch (const std::exception&) {
      // A file that cannot be read is uploaded, and its upload then reports why.
      content = true;
    }
  }

  if (!content && !filename) return std::nullopt;
  return ModificationType{.content = content, .filename = filename};
}

std::string LocalFileModified::logDescription() const {
  return "Local file " + disk.rootRelativePath + " " +
         modificationDescription(type, storedAssetPathForLog(cdAsset, cdProject));
}

std::string LocalFileModified::errorDescription() const {
  return cdProject ? "Error modifying project asset on server" : "Error modifying asset on server";
}

void LocalFileModified::recordFailure(const std::exception_ptr&) noexcept {}

void LocalFileModified::resolve() { throw DiffError(DiffError::actionNotImplemented); }

}  // namespace tessary
