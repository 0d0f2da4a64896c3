#include "tests/support/temporary_folder.h"

#include <stdlib.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>

namespace tessary::test {
namespace {

namespace fs = std::filesystem;

// Gives back the owner's permissions on `folder` and every folder below it, each before it is
// entered, so that remove_all can list and empty them. Links are not followed: what they point to
// is not ours.
void makeRemovable(const fs::path& folder) {
  std::error_code ignored;
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ignored);
  for (const auto& entry : fs::directory_iterator(folder, ignored)) {
    if (entry.is_directory(ignored) && !entry.is_symlink(ignored)) makeRemovable(entry.path());
  }
}

}  // namespace

TemporaryFolder::TemporaryFolder() {
  std::string pattern = (fs::temp_directory_path() / "tessary-test-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp");
  path_ = fs::canonical(pattern);
}

TemporaryFolder::~TemporaryFolder() {
  makeRemovable(path_);
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

fs::path TemporaryFolder::makeFolder(const fs::path& relative) const {
  const auto folder = path_ / relative;
  fs::create_directories(folder);
  return folder;
}

void TemporaryFolder::replaceFolder(const fs::path& relative) const {
  const auto folder = path_ / relative;
  const auto fresh = folder.string() + ".fresh";
  fs::create_directory(fresh);
  fs::rename(folder, folder.string() + ".old");
  fs::rename(fresh, folder);
}

fs::path writeFile(const fs::path& file, std::string_view content) {
  if (file.has_parent_path()) fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << content;
  return file;
}

std::string readFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace tessary::test
