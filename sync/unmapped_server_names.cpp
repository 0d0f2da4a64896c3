/*
 * Keeps, in canonical form, the new server names that the name mapping leaves unchanged, and
 * answers lookups by putting the asked name into the same canonical form.
 */
#include "sync/unmapped_server_names.h"

#include "foundation/unicode_text.h"
#include "sync/changes/download_location.h"
#include "sync/item_names.h"

namespace tessary {

void UnmappedServerNames::addAsset(const std::optional<std::string>& projectId, std::string_view filepath) {
  // The check compares the raw path with its mapped form, before canonicalizing, so only a path
  // the mapping leaves unchanged is kept.
  if (assetNameForServerPath(filepath) != filepath) return;
  assetNames_.emplace(projectId, canonicalText(filepath));
}

void UnmappedServerNames::addProject(std::string_view serverName) {
  if (folderNameForProject(serverName) != serverName) return;
  projectFolders_.insert(canonicalText(serverName));
}

bool UnmappedServerNames::holdsAssetName(const std::optional<std::string>& projectId, std::string_view name) const {
  return assetNames_.contains({projectId, canonicalText(name)});
}

bool UnmappedServerNames::holdsProjectFolder(std::string_view name) const {
  return projectFolders_.contains(canonicalText(name));
}

}  // namespace tessary
