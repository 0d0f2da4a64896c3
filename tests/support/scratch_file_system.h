#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace tessary::test {

// A small file system of its own, mounted on a fresh folder for one test and unmounted at the end:
// a test that depends on how a file system hands out inode numbers gets the same behaviour on any
// machine. Mounting needs root (CAP_SYS_ADMIN); making ext4 needs mkfs.ext4 and a loop device.
// Where that is not possible, the makers answer null and say why, and the test skips.
class ScratchFileSystem {
 public:
  // A fresh ext4 in a 16 MiB image file, loop-mounted. ext4 hands a freed inode to the next new
  // file or folder at once.
  static std::unique_ptr<ScratchFileSystem> ext4(std::string& whyNot);
  // A fresh tmpfs: no inode generations (FS_IOC_GETVERSION), but birth times.
  static std::unique_ptr<ScratchFileSystem> tmpfs(std::string& whyNot);

  ~ScratchFileSystem();
  ScratchFileSystem(const ScratchFileSystem&) = delete;
  ScratchFileSystem& operator=(const ScratchFileSystem&) = delete;

  // The mounted file system's root.
  const std::filesystem::path& path() const { return mountPoint_; }

 private:
  explicit ScratchFileSystem(std::filesystem::path folder);

  std::filesystem::path folder_;      // holds the mount point and the image
  std::filesystem::path mountPoint_;
  bool mounted_ = false;
};

}  // namespace tessary::test
