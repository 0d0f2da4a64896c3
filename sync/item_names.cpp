#include "sync/item_names.h"

namespace tessary {

bool isHiddenPath(std::string_view relativePath) {
  std::size_t start = 0;
  while (start <= relativePath.size()) {
    if (start < relativePath.size() && relativePath[start] == '.') return true;
    const auto slash = relativePath.find('/', start);
    if (slash == std::string_view::npos) return false;
    start = slash + 1;
  }
  return false;
}

std::string folderNameForProject(std::string_view serverName) {
  std::string name(serverName);
  for (char& c : name) {
    if (c == ':') c = ' ';
  }
  for (char& c : name) {
    if (c == '/') c = ':';
  }
  return name;
}

}  // namespace tessary
