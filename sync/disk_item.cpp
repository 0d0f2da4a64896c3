/*
 * Derives a sync folder item's kind, names and paths from its path below the sync folder. Leading
 * and trailing slashes are ignored, so "/Album/take.wav/" reads like "Album/take.wav". The
 * constructor sets the kind once, and each name accessor works it out again from
 * rootRelativePath_. The listed device is packed into 32 bits beside a flag.
 */
#include "sync/disk_item.h"

#include <sys/sysmacros.h>

#include <utility>

#include "foundation/file_url.h"

namespace tessary {

namespace {

// The path without its leading and trailing "/"s.
std::string_view trimmedSlashes(std::string_view path) {
  // "//a/b/": first is 2, the last non-slash is at 4, so the result is "a/b". A path of only
  // slashes gives the empty view.
  const std::size_t first = path.find_first_not_of('/');
  if (first == std::string_view::npos) return {};
  return path.substr(first, path.find_last_not_of('/') - first + 1);
}

// The text from the component after the first to the end, or none for a path of one component.
std::optional<std::string_view> afterFirstComponent(std::string_view trimmed) {
  // "Album/mix/take2.wav" gives "mix/take2.wav", and "Album" gives none. The rest is trimmed
  // again, so "Album//x" gives "x".
  const std::size_t slash = trimmed.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  return trimmedSlashes(trimmed.substr(slash + 1));
}

// The text with empty components ("//") left out: a copy only for a path that has any, which
// the listing never makes.
std::string withoutEmptyComponents(std::string_view path) {
  if (path.find("//") == std::string_view::npos) return std::string(path);
  std::string text;
  for (const char c : path) {
    // A slash is kept only right after a character that is not a slash, so "a//b" becomes "a/b"
    // and a leading slash is dropped.
    if (c != '/' || (!text.empty() && text.back() != '/')) text += c;
  }
  return text;
}

// The item's absolute path with one parse of the joined text, where `syncDirectory /
// rootRelativePath` parses both again and copies the folder's path.
std::filesystem::path itemPath(const std::filesystem::path& syncDirectory, std::string_view rootRelativePath) {
  // An empty folder, where text.back() below would have no character to read, and an absolute
  // relative path, which operator/ lets replace the folder, both take the library join.
  if (syncDirectory.empty() || rootRelativePath.starts_with('/')) return syncDirectory / rootRelativePath;
  std::string text = syncDirectory.native();
  // "/sync" and "/sync/" both give "/sync/a/b" for "a/b".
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
  // Any directory is a project, even a nested one. A file with a second component is a project
  // asset ("Album/take.wav"). A file in the sync folder itself stays a scrap ("notes.txt").
  if (isDirectory) {
    kind = ItemKind::project;
  } else if (afterFirstComponent(trimmedSlashes(rootRelativePath_))) {
    kind = ItemKind::projectAsset;
  }
}

// Detection holds one per file for a whole pass.
static_assert(sizeof(DiskItem) <= 112);

namespace {

// 20 bits of minor give a mask of 0xFFFFF and a major limit of 4096; major 8 and minor 1 pack to 8
// << 20 | 1 = 8388609.
constexpr unsigned kMinorBits = 20;
constexpr std::uint32_t kMinorMask = (1U << kMinorBits) - 1;
constexpr std::uint32_t kMajorLimit = 1U << (32 - kMinorBits);

}  // namespace

std::optional<DiskItem::ListedStatus> DiskItem::listedStatus() const {
  if (!statusListed_) return std::nullopt;
  return ListedStatus{makedev(listedDevice_ >> kMinorBits, listedDevice_ & kMinorMask), listedStatusChangeTimeNs_};
}

void DiskItem::setListedStatus(std::uint32_t deviceMajor, std::uint32_t deviceMinor, std::int64_t statusChangeTimeNs) {
  // A major of 4096 or more, or a minor above the mask, leaves the status unlisted, with the
  // device 0. The change time is still stored, but listedStatus then gives none.
  statusListed_ = deviceMajor < kMajorLimit && deviceMinor <= kMinorMask;
  listedDevice_ = statusListed_ ? deviceMajor << kMinorBits | deviceMinor : 0;
  listedStatusChangeTimeNs_ = statusChangeTimeNs;
}

std::filesystem::path DiskItem::url() const { return itemPath(*syncDirectory_, rootRelativePath_); }

std::string DiskItem::urlText() const {
  const std::filesystem::path& folder = *syncDirectory_;
  // A relative folder or an absolute relative path is joined differently by itemPath, so the text
  // is made from url() itself.
  if (!folder.is_absolute() || rootRelativePath_.starts_with('/')) return fileUrlText(url());
  // The bytes of the path url() makes, encoded one part after the other.
  std::string text = "file://";
  text.reserve(text.size() + folder.native().size() + rootRelativePath_.size() + 16);
  appendPercentEncodedPath(text, folder.native());
  // Adds the same single separator that itemPath adds.
  if (!folder.native().ends_with('/')) text += '/';
  appendPercentEncodedPath(text, rootRelativePath_);
  return text;
}

std::string DiskItem::basename() const { return std::string(basenameView()); }

std::string_view DiskItem::basenameView() const {
  const std::string_view trimmed = trimmedSlashes(rootRelativePath_);
  // "Album/mix/take2.wav/" gives "take2.wav", and a path with no slash is its own basename.
  const std::size_t slash = trimmed.rfind('/');
  return slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1);
}

std::optional<std::string> DiskItem::projectName() const {
  if (kind == ItemKind::scrap) return std::nullopt;
  if (kind == ItemKind::project) return basename();
  const std::string_view trimmed = trimmedSlashes(rootRelativePath_);
  // Asset: the first component, "Album" for "Album/mix/take2.wav".
  return std::string(trimmed.substr(0, trimmed.find('/')));
}

std::optional<std::string> DiskItem::subfolder() const {
  if (kind != ItemKind::projectAsset) return std::nullopt;
  const auto inProject = afterFirstComponent(trimmedSlashes(rootRelativePath_));
  if (!inProject) return std::nullopt;
  // "mix/take2.wav" has its last slash at 3 and gives "mix". "take.wav" directly in the project
  // has no slash and gives none.
  const std::size_t lastSlash = inProject->rfind('/');
  if (lastSlash == std::string_view::npos) return std::nullopt;
  return withoutEmptyComponents(trimmedSlashes(inProject->substr(0, lastSlash)));
}

std::string DiskItem::relativePath() const {
  if (const auto view = relativePathView()) return std::string(*view);
  // Reached only when the view was none, which happens only for a project asset whose text after
  // the project contains "//". That text is returned without the empty components.
  return withoutEmptyComponents(*afterFirstComponent(trimmedSlashes(rootRelativePath_)));
}

std::optional<std::string_view> DiskItem::relativePathView() const {
  // Scraps and projects are their own basename.
  if (kind != ItemKind::projectAsset) return basenameView();
  const auto inProject = afterFirstComponent(trimmedSlashes(rootRelativePath_));
  if (!inProject) return basenameView();
  if (inProject->find("//") != std::string_view::npos) return std::nullopt;
  return inProject;
}

bool operator==(const DiskItem& a, const DiskItem& b) {
  // Items sharing the listing's folder pointer skip the path comparison. The listed status is not
  // compared.
  return a.systemFileId == b.systemFileId && a.lastModificationDate == b.lastModificationDate && a.size == b.size &&
         a.kind == b.kind &&
         a.rootRelativePath_ == b.rootRelativePath_ &&
         (a.syncDirectory_ == b.syncDirectory_ || *a.syncDirectory_ == *b.syncDirectory_);
}

}  // namespace tessary
