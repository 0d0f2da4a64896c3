#include "sync/disk_item.h"

#include <utility>
#include <vector>

namespace tessary {

namespace {

// The components of a path, empty ones (from "//" or a leading or trailing "/") left out. Views
// into the path: the listing derives one item per file, so nothing is copied here.
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> parts;
  parts.reserve(4);
  std::size_t start = 0;
  while (start < path.size()) {
    const std::size_t end = path.find('/', start);
    const std::size_t stop = end == std::string_view::npos ? path.size() : end;
    if (stop > start) parts.push_back(path.substr(start, stop - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts;
}

std::string joined(std::vector<std::string_view>::const_iterator begin,
                   std::vector<std::string_view>::const_iterator end) {
  std::string text;
  for (auto it = begin; it != end; ++it) {
    if (!text.empty()) text += '/';
    text += *it;
  }
  return text;
}

// The item's absolute path with one parse of the joined text, where `syncDirectory /
// rootRelativePath` parses both again and copies the folder's path: the listing makes one per item.
std::filesystem::path itemPath(const std::filesystem::path& syncDirectory, std::string_view rootRelativePath) {
  if (syncDirectory.empty() || rootRelativePath.starts_with('/')) return syncDirectory / rootRelativePath;
  std::string text = syncDirectory.native();
  if (text.back() != '/') text += '/';
  text += rootRelativePath;
  return std::filesystem::path(std::move(text));
}

}  // namespace

DiskItem::DiskItem(const std::filesystem::path& syncDirectory, std::string rootRelativePath, bool isDirectory,
                   std::string systemFileId, Clock::WallTime lastModificationDate)
    : url(itemPath(syncDirectory, rootRelativePath)),
      systemFileId(std::move(systemFileId)),
      lastModificationDate(lastModificationDate),
      kind(ItemKind::scrap),
      rootRelativePath(std::move(rootRelativePath)) {
  std::vector<std::string_view> parts = components(this->rootRelativePath);
  if (!parts.empty()) {
    basename = parts.back();
    parts.pop_back();
  }
  if (isDirectory) {
    kind = ItemKind::project;
    projectName = basename;
  } else if (!parts.empty()) {
    kind = ItemKind::projectAsset;
    projectName = std::string(parts.front());
    if (parts.size() > 1) subfolder = joined(parts.begin() + 1, parts.end());
  }
  relativePath = subfolder ? *subfolder + "/" + basename : basename;
}

}  // namespace tessary
