#include "sync/pass/download_leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "api/download.h"
#include "foundation/file_descriptor.h"

namespace tessary {

namespace {

LogContext pathAndError(const std::filesystem::path& path, const std::error_code& error) {
  return LogContext{{"path", path.string()}, {"error", error.message()}};
}

std::error_code lastError() { return {errno, std::generic_category()}; }

// Earlier versions wrote each download into a folder made with mkdtemp beside its destination:
// this prefix and six letters or digits.
bool isEarlierVersionsFolderName(std::string_view name) {
  constexpr std::string_view kPrefix = ".tessary-download-";
  if (!name.starts_with(kPrefix)) return false;
  const auto suffix = name.substr(kPrefix.size());
  return suffix.size() == 6 && std::all_of(suffix.begin(), suffix.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
         });
}

// The name of the file those versions wrote in that folder: an upper-case UUID.
bool isUpperCaseUuid(std::string_view name) {
  if (name.size() != 36) return false;
  for (std::size_t index = 0; index < name.size(); ++index) {
    const char c = name[index];
    const bool dash = index == 8 || index == 13 || index == 18 || index == 23;
    if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

enum class EarlierFolder { removed, theUsers, failed };

// Removes `folder` when it holds nothing but what an earlier version's download left there. Looks
// through a descriptor of the folder itself (never a link in its place), and removes the folder
// with rmdir, which keeps it when the user put something in it meanwhile.
EarlierFolder removeIfEarlierVersionsFolder(const std::filesystem::path& folder, std::error_code& error) {
  const FileDescriptor descriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!descriptor.valid()) {
    error = lastError();
    return EarlierFolder::failed;
  }
  std::vector<std::string> names;
  {
    // The stream takes its own descriptor; ours stays open for the removal below.
    DIR* stream = ::fdopendir(::dup(descriptor.get()));
    if (stream == nullptr) {
      error = lastError();
      return EarlierFolder::failed;
    }
    errno = 0;
    while (const dirent* entry = ::readdir(stream)) {
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) names.emplace_back(entry->d_name);
      if (names.size() > 1) break;
      errno = 0;
    }
    const int readError = errno;
    ::closedir(stream);
    if (readError != 0) {
      error = {readError, std::generic_category()};
      return EarlierFolder::failed;
    }
  }
  if (names.size() > 1) return EarlierFolder::theUsers;
  if (names.size() == 1) {
    struct stat status {};
    if (::fstatat(descriptor.get(), names[0].c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      error = lastError();
      return EarlierFolder::failed;
    }
    if (!S_ISREG(status.st_mode) || !isUpperCaseUuid(names[0])) return EarlierFolder::theUsers;
    if (::unlinkat(descriptor.get(), names[0].c_str(), 0) != 0) {
      error = lastError();
      return EarlierFolder::failed;
    }
  }
  if (::rmdir(folder.c_str()) != 0) {
    error = lastError();
    return EarlierFolder::failed;
  }
  return EarlierFolder::removed;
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
      const auto name = entry.path().filename().native();
      if (type == std::filesystem::file_type::regular && Api::Download::isTemporaryName(name)) {
        std::error_code removeError;
        std::filesystem::remove(entry.path(), removeError);
        if (removeError) {
          log.warning("Could not remove a leftover download file", pathAndError(entry.path(), removeError));
        } else {
          log.info("Removed a leftover download file", LogContext(entry.path().string()));
        }
      } else if (type == std::filesystem::file_type::directory) {
        if (!isEarlierVersionsFolderName(name)) {
          folders.push_back(entry.path());
          continue;
        }
        std::error_code removeError;
        switch (removeIfEarlierVersionsFolder(entry.path(), removeError)) {
          case EarlierFolder::removed:
            log.info("Removed a leftover download folder", LogContext(entry.path().string()));
            break;
          case EarlierFolder::theUsers:
            folders.push_back(entry.path());
            break;
          case EarlierFolder::failed:
            log.warning("Could not remove a leftover download folder", pathAndError(entry.path(), removeError));
            break;
        }
      }
    }
    if (!error) continue;
    // A missing sync folder fails the pass's listing, which says so.
    if (folder == syncFolder && error == std::errc::no_such_file_or_directory) continue;
    log.warning("Could not look for leftover downloads in a folder", pathAndError(folder, error));
  }
}

}  // namespace tessary
