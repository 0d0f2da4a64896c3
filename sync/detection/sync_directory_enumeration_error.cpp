#include "sync/detection/sync_directory_enumeration_error.h"

namespace tessary {

const char* SyncDirectoryEnumerationError::what() const noexcept {
  switch (case_) {
    case syncDirectoryNotSet:
      return "Sync directory is not set";
    case syncDirectoryDoesNotExist:
      return "Sync directory does not exist";
    case enumeratorFailed:
      return "System did not return a DirectoryEnumerator";
    case syncDirectoryReplaced:
      return "Sync directory is not the folder that was chosen";
  }
  return "Unknown sync directory error";
}

}  // namespace tessary
