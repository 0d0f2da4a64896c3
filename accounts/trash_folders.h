#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>

namespace tessary {

// The desktop's Trash folders (the freedesktop.org Trash): the user's own in the data home, and on
// every volume "$top/.Trash/$uid" and "$top/.Trash-$uid" at the top of its mount.
class TrashFolders {
 public:
  using MountTopOf = std::function<std::filesystem::path(const std::filesystem::path&)>;

  // `homeTrash` is "$XDG_DATA_HOME/Trash"; tests give their own folders and mount top.
  TrashFolders(std::filesystem::path homeTrash, uid_t uid, MountTopOf mountTopOf);
  // The user's Trash folders as the environment names them.
  static TrashFolders fromEnvironment();

  // Whether `path` lies inside one of the Trash folders. A path whose place cannot be told counts
  // as outside.
  bool contains(const std::filesystem::path& path) const;

 private:
  std::filesystem::path homeTrash_;
  uid_t uid_;
  MountTopOf mountTopOf_;
};

// The top of the mount that holds `path` (which exists): its highest ancestor on the same device.
std::filesystem::path mountTop(const std::filesystem::path& path);

}  // namespace tessary
