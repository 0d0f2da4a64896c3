#include "foundation/private_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "foundation/file_descriptor.h"

namespace tessary {

namespace {

constexpr mode_t kPrivateFolderMode = 0700;
constexpr mode_t kPrivateFileMode = 0600;

bool hasMode(const struct stat& status, mode_t mode) { return (status.st_mode & 07777) == mode; }

}  // namespace

void makePrivateFolder(const std::filesystem::path& folder) {
  if (folder.has_parent_path() && folder.parent_path() != folder) {
    std::error_code error;
    std::filesystem::create_directories(folder.parent_path(), error);
    if (error) throw std::filesystem::filesystem_error("Cannot create the folder", folder.parent_path(), error);
  }
  if (::mkdir(folder.c_str(), kPrivateFolderMode) != 0 && errno != EEXIST) {
    throwFileError("Cannot create the folder", folder, errno);
  }
  struct stat status {};
  if (::stat(folder.c_str(), &status) != 0) throwFileError("Cannot look at the folder", folder, errno);
  if (!S_ISDIR(status.st_mode)) throwFileError("Cannot create the folder", folder, ENOTDIR);
  // mkdir's mode went through the umask, and an existing folder keeps the mode it was made with.
  if (!hasMode(status, kPrivateFolderMode) && ::chmod(folder.c_str(), kPrivateFolderMode) != 0) {
    throwFileError("Cannot restrict the folder to its owner", folder, errno);
  }
}

void makePrivateFile(const std::filesystem::path& file) {
  const FileDescriptor descriptor(::open(file.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, kPrivateFileMode));
  if (!descriptor.valid()) throwFileError("Cannot create the file", file, errno);
  struct stat status {};
  if (::fstat(descriptor.get(), &status) != 0) throwFileError("Cannot look at the file", file, errno);
  if (!hasMode(status, kPrivateFileMode) && ::fchmod(descriptor.get(), kPrivateFileMode) != 0) {
    throwFileError("Cannot restrict the file to its owner", file, errno);
  }
}

void makeFilePrivateIfPresent(const std::filesystem::path& file) {
  if (::chmod(file.c_str(), kPrivateFileMode) != 0 && errno != ENOENT) {
    throwFileError("Cannot restrict the file to its owner", file, errno);
  }
}

}  // namespace tessary
