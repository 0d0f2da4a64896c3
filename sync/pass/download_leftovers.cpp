#include "sync/pass/download_leftovers.h"

#include <system_error>
#include <vector>

#include "api/download.h"

namespace tessary {

namespace {

LogContext pathAndError(const std::filesystem::path& path, const std::error_code& error) {
  return LogContext{{"path", path.string()}, {"error", error.message()}};
}

// A download's temporary file, or the folder that earlier versions wrote the file into.
void removeLeftover(const std::filesystem::path& leftover, bool isFolder, const LogChannel& log) {
  std::error_code error;
  // Links inside a folder are removed themselves, never followed.
  if (isFolder) {
    std::filesystem::remove_all(leftover, error);
  } else {
    std::filesystem::remove(leftover, error);
  }
  if (error) {
    log.warning(isFolder ? "Could not remove a leftover download folder" : "Could not remove a leftover download file",
                pathAndError(leftover, error));
  } else {
    log.info(isFolder ? "Removed a leftover download folder" : "Removed a leftover download file",
             LogContext(leftover.string()));
  }
}

}  // namespace

void removeDownloadLeftovers(const std::filesystem::path& syncFolder, const LogChannel& log) {
  // An explicit stack: the depth of the tree is the user's, not the call stack's.
  std::vector<std::filesystem::path> folders{syncFolder};
  while (!folders.empty()) {
    const std::filesystem::path folder = std::move(folders.back());
    folders.pop_back();

    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
      const auto& entry = *entries;
      std::error_code statusError;
      // The entry itself: a link to a folder is not a folder here.
      const auto type = entry.symlink_status(statusError).type();
      if (statusError) {
        log.warning("Could not look for leftover downloads in a folder", pathAndError(entry.path(), statusError));
        continue;
      }
      const bool isFolder = type == std::filesystem::file_type::directory;
      if (!isFolder && type != std::filesystem::file_type::regular) continue;
      if (Api::Download::isTemporaryName(entry.path().filename().native())) {
        removeLeftover(entry.path(), isFolder, log);
      } else if (isFolder) {
        folders.push_back(entry.path());
      }
    }
    if (!error) continue;
    // A missing sync folder fails the pass's listing, which says so.
    if (folder == syncFolder && error == std::errc::no_such_file_or_directory) continue;
    log.warning("Could not look for leftover downloads in a folder", pathAndError(folder, error));
  }
}

}  // namespace tessary
