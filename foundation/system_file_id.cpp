#include "foundation/system_file_id.h"

#include <sys/stat.h>

namespace tessary {

std::int64_t systemFileId(const std::filesystem::path& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) throw PathError::couldNotReadSystemFileId();
  return static_cast<std::int64_t>(status.st_ino);
}

}  // namespace tessary
