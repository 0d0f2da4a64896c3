#pragma once

#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace tessary::test {

// A fresh folder under the temporary directory, removed with everything in it at the end.
class SyncTemporaryFolder {
 public:
  SyncTemporaryFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tessary-sync-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp");
    path_ = pattern;
  }
  SyncTemporaryFolder(const SyncTemporaryFolder&) = delete;
  SyncTemporaryFolder& operator=(const SyncTemporaryFolder&) = delete;
  ~SyncTemporaryFolder() {
    std::error_code ignored;
    // Put back permissions a test took away, so everything can be removed.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(path_, ignored);
  }

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Writes `content` to `file`, making its folders.
inline std::filesystem::path writeFile(const std::filesystem::path& file, const std::string& content) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << content;
  return file;
}

}  // namespace tessary::test
