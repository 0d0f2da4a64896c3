#include "sync/changes/download_location.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "api/safe_relative_path.h"
#include "foundation/unicode_text.h"

namespace tessary {

std::string assetNameForServerPath(std::string_view filepath) {
  std::string name(filepath);
  for (char& c : name) {
    if (c == ':') c = ' ';
  }
  return name;
}

void checkAssetName(const std::optional<std::string>& projectFolder, const std::string& name) {
  if (projectFolder) {
    if (!Api::isSafePathComponent(*projectFolder)) throw Api::UnsafePathError(*projectFolder);
    if (!Api::isSafeRelativePath(name)) throw Api::UnsafePathError(*projectFolder + "/" + name);
  } else if (!Api::isSafePathComponent(name)) {
    throw Api::UnsafePathError(name);
  }
}

std::filesystem::path checkedAssetLocation(const std::filesystem::path& syncDirectory,
                                           const std::optional<std::string>& projectFolder, const std::string& name) {
  checkAssetName(projectFolder, name);
  const std::filesystem::path relative =
      projectFolder ? std::filesystem::path(*projectFolder) / name : std::filesystem::path(name);
  // The folders on the way are made where missing; one that exists must be a real folder, never a
  // link that points elsewhere.
  std::filesystem::path folder = syncDirectory;
  for (const auto& component : relative.parent_path()) {
    folder /= component;
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0) {
      if (errno == ENOENT) break;
      throw std::filesystem::filesystem_error("Cannot inspect the folder", folder,
                                              std::error_code(errno, std::generic_category()));
    }
    if (!S_ISDIR(status.st_mode)) {
      throw std::filesystem::filesystem_error("Not a folder", folder,
                                              std::make_error_code(std::errc::not_a_directory));
    }
  }
  return syncDirectory / relative;
}

namespace {

bool itemExists(const std::filesystem::path& path) {
  std::error_code error;
  const auto status = std::filesystem::symlink_status(path, error);
  if (error && error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory) {
    throw std::filesystem::filesystem_error("Cannot tell whether the name is taken", path, error);
  }
  return std::filesystem::exists(status);
}

}  // namespace

store::CoreData::NameTaken takenOnDisk(std::filesystem::path folder, std::optional<std::filesystem::path> ownPath) {
  return [folder = std::move(folder), ownPath = std::move(ownPath)](const std::string& name) {
    const auto takenAt = [&](const std::string& spelling) {
      const auto path = folder / spelling;
      return !(ownPath && path == *ownPath) && itemExists(path);
    };
    if (takenAt(name)) return true;
    // Also the name's composed form, which is how other files in this folder are usually spelt
    // (most names are composed already: one look is enough).
    const std::string composed = canonicalText(name);
    return composed != name && takenAt(composed);
  };
}

void requireFreeOnDisk(const std::filesystem::path& path) {
  if (itemExists(path)) {
    throw std::filesystem::filesystem_error("An item without a row already has the name", path,
                                            std::make_error_code(std::errc::file_exists));
  }
}

}  // namespace tessary
