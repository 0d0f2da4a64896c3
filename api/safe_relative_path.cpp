#include "api/safe_relative_path.h"

namespace tessary::Api {

bool isSafePathComponent(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

bool isSafeRelativePath(std::string_view path) {
  std::size_t start = 0;
  while (true) {
    const auto end = path.find('/', start);
    if (!isSafePathComponent(path.substr(start, end == std::string_view::npos ? end : end - start))) return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

bool fitsFileSystemLimits(std::string_view path) {
  if (path.size() > kMaxPathBytes) return false;
  std::size_t start = 0;
  while (true) {
    const auto end = path.find('/', start);
    const auto length = (end == std::string_view::npos ? path.size() : end) - start;
    if (length > kMaxNameBytes) return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

}  // namespace tessary::Api
