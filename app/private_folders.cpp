#include "app/private_folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/file_descriptor.h"

namespace tessary::app {

namespace {

constexpr mode_t kPrivateFolderMode = 0700;

std::string octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode));
  return text;
}

std::filesystem::path absolutePathIn(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && value[0] == '/' ? std::filesystem::path(value) : std::filesystem::path();
}

}  // namespace

std::optional<std::string> whyNotPrivateFolder(const std::filesystem::path& folder) {
  struct stat status {};
  if (::lstat(folder.c_str(), &status) != 0) {
    const int error = errno;
    return error == ENOENT ? std::string("does not exist") : "cannot be looked at (" + std::string(std::strerror(error)) + ")";
  }
  if (S_ISLNK(status.st_mode)) return std::string("is a symbolic link");
  if (!S_ISDIR(status.st_mode)) return std::string("is not a folder");
  if (status.st_uid != ::getuid()) return "belongs to user " + std::to_string(status.st_uid);
  if ((status.st_mode & 07777) != kPrivateFolderMode) {
    return "has mode " + octal(status.st_mode & 07777) + ", not " + octal(kPrivateFolderMode);
  }
  return std::nullopt;
}

std::filesystem::path privateRuntimeFolder() {
  auto folder = absolutePathIn("XDG_RUNTIME_DIR");
  if (folder.empty() || whyNotPrivateFolder(folder)) return {};
  return folder;
}

std::filesystem::path temporaryFolder() {
  auto folder = absolutePathIn("TMPDIR");
  return folder.empty() ? std::filesystem::path("/tmp") : folder;
}

std::filesystem::path runtimeOrTemporaryFolder() {
  auto folder = privateRuntimeFolder();
  return folder.empty() ? temporaryFolder() : folder;
}

void makeNewPrivateFolder(const std::filesystem::path& folder) {
  if (::mkdir(folder.c_str(), kPrivateFolderMode) != 0) throwFileError("Cannot create the folder", folder, errno);
  // mkdir's mode went through the umask, which may have taken the owner's own rights.
  if (::chmod(folder.c_str(), kPrivateFolderMode) != 0) {
    const int error = errno;
    ::rmdir(folder.c_str());
    throwFileError("Cannot restrict the folder to its owner", folder, error);
  }
}

}  // namespace tessary::app
