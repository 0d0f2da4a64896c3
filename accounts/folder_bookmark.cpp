#include "accounts/folder_bookmark.h"

#include <sys/stat.h>

#include <charconv>
#include <string>
#include <string_view>

namespace tessary {
namespace {

// "tessary-bookmark 1", the device, the inode, then the path's bytes to the end (a path may hold
// line breaks).
constexpr std::string_view kHeader = "tessary-bookmark 1\n";

struct FolderAt {
  struct stat status;
  FolderIdentity identity;
};

// The folder at `path` itself: a symbolic link there is no folder, so that the sync folder is never
// another folder reached through a link put in its place.
std::optional<FolderAt> folderAt(const std::filesystem::path& path) {
  const FileDescriptor folder = openFolderItself(path);
  struct stat status {};
  if (!folder.valid() || ::fstat(folder.get(), &status) != 0 || !S_ISDIR(status.st_mode)) return std::nullopt;
  const auto identity = folderIdentity(folder);
  if (!identity) return std::nullopt;
  return FolderAt{status, *identity};
}

// A decimal number up to the next line break; moves `text` past that break.
std::optional<std::uint64_t> takeNumberLine(std::string_view& text) {
  const auto end = text.find('\n');
  if (end == std::string_view::npos || end == 0) return std::nullopt;
  std::uint64_t value = 0;
  const auto [stop, failure] = std::from_chars(text.data(), text.data() + end, value);
  if (failure != std::errc() || stop != text.data() + end) return std::nullopt;
  text.remove_prefix(end + 1);
  return value;
}

}  // namespace

std::optional<FolderBookmark::Data> FolderBookmark::makeData(const std::filesystem::path& folder) {
  if (!folder.is_absolute()) return std::nullopt;
  const auto status = folderAt(folder);
  if (!status) return std::nullopt;
  return FolderBookmark{folder, static_cast<std::uint64_t>(status->status.st_dev),
                        static_cast<std::uint64_t>(status->status.st_ino)}
      .data();
}

std::optional<FolderBookmark> FolderBookmark::fromData(const Data& data) {
  std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
  if (!text.starts_with(kHeader)) return std::nullopt;
  text.remove_prefix(kHeader.size());
  const auto device = takeNumberLine(text);
  const auto inode = device ? takeNumberLine(text) : std::nullopt;
  if (!inode) return std::nullopt;
  std::filesystem::path path(std::string{text});
  if (!path.is_absolute()) return std::nullopt;
  return FolderBookmark{std::move(path), *device, *inode};
}

FolderBookmark::Data FolderBookmark::data() const {
  const std::string text = std::string(kHeader) + std::to_string(device) + "\n" +
                           std::to_string(inode) + "\n" + path.string();
  return Data(text.begin(), text.end());
}

std::optional<ResolvedBookmark> resolveBookmarkData(const FolderBookmark::Data& data) {
  const auto bookmark = FolderBookmark::fromData(data);
  if (!bookmark) return std::nullopt;
  const auto found = folderAt(bookmark->path);
  if (!found) return std::nullopt;
  const bool stale = static_cast<std::uint64_t>(found->status.st_dev) != bookmark->device ||
                     static_cast<std::uint64_t>(found->status.st_ino) != bookmark->inode;
  return ResolvedBookmark{bookmark->path, stale, found->identity};
}

}  // namespace tessary
