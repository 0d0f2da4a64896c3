#include "tests/support/temporary_trash.h"

#include <stdlib.h>

#include <cerrno>
#include <fstream>
#include <system_error>

namespace tessary::test {
namespace {

namespace fs = std::filesystem;

fs::path makeHome() {
  std::string pattern = (fs::temp_directory_path() / "tessary-test-home-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp");
  const fs::path home = fs::canonical(pattern);
  fs::create_directories(home / ".local/share");
  // The home folder decides which Trash an item goes to: one on the home's volume goes to the data
  // folder's Trash. Both are set before the desktop libraries read them.
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
  return home;
}

// "Path=" of an info file, percent-decoded.
std::string originalPathIn(const fs::path& infoFile) {
  std::ifstream in(infoFile);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.starts_with("Path=")) continue;
    std::string decoded;
    for (std::size_t i = 5; i < line.size(); ++i) {
      if (line[i] == '%' && i + 2 < line.size()) {
        decoded += static_cast<char>(std::stoi(line.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        decoded += line[i];
      }
    }
    return decoded;
  }
  return "";
}

}  // namespace

const TemporaryTrash& TemporaryTrash::forThisProcess() {
  static const TemporaryTrash trash(makeHome());
  return trash;
}

fs::path TemporaryTrash::filesFolder() const { return home_ / ".local/share/Trash/files"; }

std::optional<fs::path> TemporaryTrash::trashedItemFrom(const fs::path& originalPath) const {
  const fs::path info = home_ / ".local/share/Trash/info";
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(info, ignored)) {
    if (entry.path().extension() != ".trashinfo") continue;
    if (originalPathIn(entry.path()) != originalPath.string()) continue;
    return filesFolder() / entry.path().stem();
  }
  return std::nullopt;
}

}  // namespace tessary::test
