/*
 * Gives each DiffError case its fixed message. what() returns string literals, so the pointer
 * stays valid for the whole program, and no allocation can break the noexcept promise.
 */
#include "sync/diff_error.h"

namespace tessary {

const char* DiffError::what() const noexcept {
  switch (case_) {
    case scrapProjectMismatch:
      return "Project asset marked as scrap, or vise versa";
    case uploadAssetBeforeProject:
      return "Attempt to upload assets before project";
    case downloadAssetBeforeProject:
      return "Attempt to download assets before project";
    case noDownloadUrl:
      return "Missing URL for original file download";
    case localPathCouldNotBeDetermined:
      return "Could not determine local path for file";
    case noProjectName:
      return "Project name missing from disk item";
    case updateBeforeCreate:
      return "Attempt to update on server before it was created";
    case movedAssetBetweenProject:
      return "Wrong diff was used to move assets between projects";
    case deleteBeforeCreate:
      return "Attempt to delete before creating";
    case deleteHiddenAsset:
      return "Attempt to delete assets from hidden project";
    case actionNotImplemented:
      return "Diff action is not implemented for this type of diff";
  }
  // Reached only for a Case value outside the enumerators, such as one made by a cast, because
  // every enumerator returns inside the switch.
  return "Unknown diff error";
}

}  // namespace tessary
