#include "foundation/folder_identity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "foundation/system_file_id.h"

namespace tessary {

FileDescriptor openFolderItself(const std::filesystem::path& path) {
  return FileDescriptor(::open(path.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

std::optional<FolderIdentity> folderIdentity(const FileDescriptor& folder) {
  if (!folder.valid()) return std::nullopt;
  struct statx status {};
  if (::statx(folder.get(), "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, kSystemFileIdStatxMask, &status) != 0 ||
      !S_ISDIR(status.stx_mode)) {
    return std::nullopt;
  }
  SystemFileIdReader reader;
  const auto fileNumber = reader.read(folder.get(), "", status);
  if (!fileNumber) return std::nullopt;
  return FolderIdentity{static_cast<std::uint64_t>(::makedev(status.stx_dev_major, status.stx_dev_minor)), *fileNumber};
}

std::optional<FolderIdentity> folderIdentity(const std::filesystem::path& path) {
  return folderIdentity(openFolderItself(path));
}

}  // namespace tessary
