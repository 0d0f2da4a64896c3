#include "accounts/trash_folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <system_error>
#include <utility>

#include "foundation/app_group_defaults.h"

namespace tessary {
namespace {

// `path` with symbolic links and "." and ".." resolved as far as it exists; empty when that fails.
std::filesystem::path canonicalForm(const std::filesystem::path& path) {
  std::error_code error;
  auto canonical = std::filesystem::weakly_canonical(path, error);
  if (error) return {};
  return canonical;
}

// Whether `inner` lies below `outer`, both canonical.
bool isBelow(const std::filesystem::path& inner, const std::filesystem::path& outer) {
  if (inner.empty() || outer.empty()) return false;
  const auto relative = inner.lexically_relative(outer);
  return !relative.empty() && relative != "." && *relative.begin() != "..";
}

}  // namespace

TrashFolders::TrashFolders(std::filesystem::path homeTrash, uid_t uid, MountTopOf mountTopOf)
    : homeTrash_(std::move(homeTrash)), uid_(uid), mountTopOf_(std::move(mountTopOf)) {}

TrashFolders TrashFolders::fromEnvironment() {
  return TrashFolders(DefaultsRoots::fromEnvironment().dataHome / "Trash", ::getuid(), mountTop);
}

bool TrashFolders::contains(const std::filesystem::path& path) const {
  const auto canonical = canonicalForm(path);
  if (canonical.empty()) return false;
  if (isBelow(canonical, canonicalForm(homeTrash_))) return true;
  const auto top = mountTopOf_(canonical);
  if (top.empty()) return false;
  const std::string uid = std::to_string(uid_);
  return isBelow(canonical, canonicalForm(top / ".Trash" / uid)) ||
         isBelow(canonical, canonicalForm(top / (".Trash-" + uid)));
}

std::filesystem::path mountTop(const std::filesystem::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return {};
  std::filesystem::path top = path;
  while (top.has_relative_path()) {
    const auto parent = top.parent_path();
    struct stat parentStatus {};
    if (::stat(parent.c_str(), &parentStatus) != 0 || parentStatus.st_dev != status.st_dev) break;
    top = parent;
  }
  return top;
}

}  // namespace tessary
