#include "sync/disk_item.h"

#include <sys/sysmacros.h>

#include <utility>
#include <vector>

namespace tessary {

namespace {

// The components of a path, empty ones (from "//" or a leading or trailing "/") left out. Views
// into the path, so nothing is copied here.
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
// rootRelativePath` parses both again and copies the folder's path.
std::filesystem::path itemPath(const std::filesystem::path& syncDirectory, std::string_view rootRelativePath) {
  if (syncDirectory.empty() || rootRelativePath.starts_with('/')) return syncDirectory / rootRelativePath;
  std::string text = syncDirectory.native();
  if (text.back() != '/') text += '/';
  text += rootRelativePath;
  return std::filesystem::path(std::move(text));
}

}  // namespace

DiskItem::DiskItem(const std::filesystem::path& syncDirectory, std::string rootRelativePath, bool isDirectory,
                   std::string systemFileId, Clock::WallTime lastModificationDate, std::uint64_t size)
    : DiskItem(std::make_shared<const std::filesystem::path>(syncDirectory), std::move(rootRelativePath),
               isDirectory, std::move(systemFileId), lastModificationDate, size) {}

DiskItem::DiskItem(std::shared_ptr<const std::filesystem::path> syncDirectory, std::string rootRelativePath,
                   bool isDirectory, std::string systemFileId, Clock::WallTime lastModificationDate,
                   std::uint64_t size)
    : systemFileId(std::move(systemFileId)),
      lastModificationDate(lastModificationDate),
      size(size),
      kind(ItemKind::scrap),
      syncDirectory_(std::move(syncDirectory)),
      rootRelativePath_(std::move(rootRelativePath)) {
  if (isDirectory) {
    kind = ItemKind::project;
  } else if (components(rootRelativePath_).size() > 1) {
    kind = ItemKind::projectAsset;
  }
}

// Detection holds one per file for a whole pass.
static_assert(sizeof(DiskItem) <= 112);

namespace {

constexpr unsigned kMinorBits = 20;
constexpr std::uint32_t kMinorMask = (1U << kMinorBits) - 1;
constexpr std::uint32_t kMajorLimit = 1U << (32 - kMinorBits);

}  // namespace

std::optional<DiskItem::ListedStatus> DiskItem::listedStatus() const {
  if (!statusListed_) return std::nullopt;
  return ListedStatus{makedev(listedDevice_ >> kMinorBits, listedDevice_ & kMinorMask), listedStatusChangeTimeNs_};
}

void DiskItem::setListedStatus(std::uint32_t deviceMajor, std::uint32_t deviceMinor, std::int64_t statusChangeTimeNs) {
  statusListed_ = deviceMajor < kMajorLimit && deviceMinor <= kMinorMask;
  listedDevice_ = statusListed_ ? deviceMajor << kMinorBits | deviceMinor : 0;
  listedStatusChangeTimeNs_ = statusChangeTimeNs;
}

std::filesystem::path DiskItem::url() const { return itemPath(*syncDirectory_, rootRelativePath_); }

std::string DiskItem::basename() const {
  const auto parts = components(rootRelativePath_);
  return parts.empty() ? std::string() : std::string(parts.back());
}

std::optional<std::string> DiskItem::projectName() const {
  if (kind == ItemKind::scrap) return std::nullopt;
  if (kind == ItemKind::project) return basename();
  return std::string(components(rootRelativePath_).front());
}

std::optional<std::string> DiskItem::subfolder() const {
  if (kind != ItemKind::projectAsset) return std::nullopt;
  const auto parts = components(rootRelativePath_);
  if (parts.size() <= 2) return std::nullopt;
  return joined(parts.begin() + 1, parts.end() - 1);
}

std::string DiskItem::relativePath() const {
  if (kind != ItemKind::projectAsset) return basename();
  const auto parts = components(rootRelativePath_);
  return joined(parts.begin() + 1, parts.end());
}

bool operator==(const DiskItem& a, const DiskItem& b) {
  return a.systemFileId == b.systemFileId && a.lastModificationDate == b.lastModificationDate && a.size == b.size &&
         a.kind == b.kind &&
         a.rootRelativePath_ == b.rootRelativePath_ &&
         (a.syncDirectory_ == b.syncDirectory_ || *a.syncDirectory_ == *b.syncDirectory_);
}

}  // namespace tessary
