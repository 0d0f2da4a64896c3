#include "foundation/move_without_replacing.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <system_error>

namespace tessary {

void moveWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  // The check and the rename are one step in the kernel: nothing can appear at `to` in between.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
    throw std::filesystem::filesystem_error("Cannot move without replacing", from, to,
                                            std::error_code(errno, std::generic_category()));
  }
}

}  // namespace tessary
