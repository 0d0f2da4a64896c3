#pragma once

#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

namespace tessary::test {

// A fresh folder under the temporary directory, removed with everything in it at the end.
class TemporaryFolder {
 public:
  TemporaryFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tessary-accounts-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp");
    // Canonical, so that paths compare equal to what the code under test resolves.
    path_ = std::filesystem::canonical(pattern);
  }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  ~TemporaryFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  const std::filesystem::path& path() const { return path_; }

  // Makes the folder `relative` below this one, with its parents; answers its path.
  std::filesystem::path makeFolder(const std::filesystem::path& relative) const {
    const auto folder = path_ / relative;
    std::filesystem::create_directories(folder);
    return folder;
  }

  // Puts a new folder in the place of the one at `relative`, so the path stays and the inode changes.
  void replaceFolder(const std::filesystem::path& relative) const {
    const auto folder = path_ / relative;
    const auto fresh = folder.string() + ".fresh";
    std::filesystem::create_directory(fresh);
    std::filesystem::rename(folder, folder.string() + ".old");
    std::filesystem::rename(fresh, folder);
  }

 private:
  std::filesystem::path path_;
};

}  // namespace tessary::test
