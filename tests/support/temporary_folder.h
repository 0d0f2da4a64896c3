#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tessary::test {

// A fresh folder under the temporary directory, removed with everything in it at the end, also
// when a test took away the permissions of a folder inside it.
class TemporaryFolder {
 public:
  TemporaryFolder();
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  // Canonical, so that it compares equal to the paths the code under test resolves.
  const std::filesystem::path& path() const { return path_; }

  // Makes the folder `relative` below this one, with its parents; answers its path.
  std::filesystem::path makeFolder(const std::filesystem::path& relative) const;

  // Puts a new folder in the place of the one at `relative`, so the path stays and the inode changes.
  void replaceFolder(const std::filesystem::path& relative) const;

 private:
  std::filesystem::path path_;
};

// Writes `content` to `file`, making its folders; answers `file`.
std::filesystem::path writeFile(const std::filesystem::path& file, std::string_view content);

// The whole content of `file`; empty when it cannot be read.
std::string readFile(const std::filesystem::path& file);

}  // namespace tessary::test
