#include "sync/disk_item.h"

#include <utility>
#include <vector>

namespace tessary {

namespace {

std::vector<std::string> components(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size() && !path.empty()) {
    const std::size_t end = path.find('/', start);
    const std::size_t stop = end == std::string_view::npos ? path.size() : end;
    if (stop > start) parts.emplace_back(path.substr(start, stop - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts;
}

std::string joined(std::vector<std::string>::const_iterator begin, std::vector<std::string>::const_iterator end) {
  std::string text;
  for (auto it = begin; it != end; ++it) {
    if (!text.empty()) text += '/';
    text += *it;
  }
  return text;
}

}  // namespace

DiskItem::DiskItem(const std::filesystem::path& syncDirectory, std::string_view rootRelativePath, bool isDirectory,
                   std::string systemFileId, Clock::WallTime lastModificationDate)
    : url(syncDirectory / std::filesystem::path(rootRelativePath)),
      systemFileId(std::move(systemFileId)),
      lastModificationDate(lastModificationDate),
      kind(ItemKind::scrap),
      rootRelativePath(rootRelativePath) {
  std::vector<std::string> parts = components(rootRelativePath);
  if (!parts.empty()) {
    basename = parts.back();
    parts.pop_back();
  }
  if (isDirectory) {
    kind = ItemKind::project;
    projectName = basename;
  } else if (!parts.empty()) {
    kind = ItemKind::projectAsset;
    projectName = parts.front();
    if (parts.size() > 1) subfolder = joined(parts.begin() + 1, parts.end());
  }
  relativePath = subfolder ? *subfolder + "/" + basename : basename;
}

}  // namespace tessary
