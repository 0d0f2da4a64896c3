#include "sync/sync_folder_listable.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "foundation/file_descriptor.h"

namespace tessary {

bool isListableSyncFolder(const std::filesystem::path& syncDirectory, const FolderIdentity& chosen) {
  const FileDescriptor itself = openFolderItself(syncDirectory);
  if (folderIdentity(itself) != chosen) return false;
  const FileDescriptor root(::openat(itself.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (root.get() < 0) return false;
  char buffer[1024];
  struct stat info {};
  // Its names can be read, and the items behind them (a look inside needs the right to search it).
  return ::getdents64(root.get(), buffer, sizeof buffer) >= 0 && ::fstatat(root.get(), ".", &info, 0) == 0;
}

}  // namespace tessary
