#pragma once

#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace tessary::test {

// A fresh folder under the temporary directory, removed with everything in it at the end.
class ApiTemporaryFolder {
 public:
  ApiTemporaryFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tessary-api-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp");
    path_ = pattern;
  }
  ApiTemporaryFolder(const ApiTemporaryFolder&) = delete;
  ApiTemporaryFolder& operator=(const ApiTemporaryFolder&) = delete;
  ~ApiTemporaryFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  const std::filesystem::path& path() const { return path_; }

  // Writes `content` to `name` below the folder and answers its path.
  std::filesystem::path write(const std::string& name, const std::string& content) const {
    const auto file = path_ / name;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
    return file;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace tessary::test
