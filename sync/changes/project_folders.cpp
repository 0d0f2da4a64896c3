#include "sync/changes/project_folders.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "api/safe_relative_path.h"
#include "foundation/system_file_id.h"
#include "foundation/unicode_text.h"
#include "sync/item_names.h"

namespace tessary {

namespace {

bool itemExists(const std::filesystem::path& path) {
  std::error_code error;
  // The item itself: a dangling link still takes its name.
  return std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found &&
         !error;
}

}  // namespace

bool isUsableProjectFolderName(const std::string& name) {
  return Api::isSafePathComponent(name) && !isHiddenPath(name);
}

bool nameTakenOnDisk(const std::filesystem::path& folder, const std::string& name) {
  if (itemExists(folder / name)) return true;
  const std::string composed = canonicalText(name);
  if (composed != name && itemExists(folder / composed)) return true;
  const std::string decomposed = decomposedText(name);
  return decomposed != name && itemExists(folder / decomposed);
}

std::string freeProjectFolderName(store::CoreData& cd, const std::filesystem::path& syncDirectory,
                                  std::string_view serverName, const store::CoreData::NameTaken& alsoTaken) {
  const std::string mapped = folderNameForProject(serverName);
  if (!isUsableProjectFolderName(mapped)) throw UnusableProjectNameError(std::string(serverName));
  const std::string name = cd.availableProjectName(
      mapped, [&](const std::string& candidate) {
        return (alsoTaken && alsoTaken(candidate)) || nameTakenOnDisk(syncDirectory, candidate);
      });
  // A copy name is made from a usable one, but the store answers the wanted name when it fails.
  if (!isUsableProjectFolderName(name)) throw UnusableProjectNameError(std::string(serverName));
  return name;
}

std::string makeProjectFolder(const std::filesystem::path& folder) {
  // Unlike std::filesystem::create_directory, mkdir fails when a folder is already there: a folder
  // the user made under this name is not taken over.
  if (::mkdir(folder.c_str(), 0777) != 0) {
    throw std::filesystem::filesystem_error("Could not create the project folder", folder,
                                            std::error_code(errno, std::generic_category()));
  }
  return std::to_string(systemFileId(folder));
}

}  // namespace tessary
