#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/clock.h"

namespace tessary {

// One item of the sync folder as the listing saw it: a folder directly in the sync folder (a
// project), a file directly in it (a scrap), or a file at any depth inside a project folder (a
// project asset).
//
// Detection keeps one per file for a whole pass, so only the path below the sync folder is stored;
// the absolute path and the names are derived from it when asked for.
class DiskItem {
 public:
  enum class ItemKind : std::uint8_t {
    scrap = 0,
    projectAsset = 1,
    project = 2,
  };

  // Builds the item at `rootRelativePath` ("Album/mix/take2.wav", "/" between components) below
  // `syncDirectory`.
  DiskItem(const std::filesystem::path& syncDirectory, std::string rootRelativePath, bool isDirectory,
           std::string systemFileId, Clock::WallTime lastModificationDate, std::uint64_t size = 0);
  // The same with a sync folder path shared by many items (the listing's).
  DiskItem(std::shared_ptr<const std::filesystem::path> syncDirectory, std::string rootRelativePath,
           bool isDirectory, std::string systemFileId, Clock::WallTime lastModificationDate, std::uint64_t size = 0);

  // The item's absolute path.
  std::filesystem::path url() const;
  // fileUrlText(url()), the item's key in the status dictionary, made without the path.
  std::string urlText() const;
  // The file number (systemFileId) in decimal; it stays with the item across renames and moves and
  // is never that of an earlier, deleted item.
  std::string systemFileId;
  // The content modification time, to the nanosecond.
  Clock::WallTime lastModificationDate;
  // A file's size in bytes as listed; 0 for a folder.
  std::uint64_t size;
  ItemKind kind;

  // What the listing read of a file besides the above, so that the hash cache can tell a file it
  // hashed before without looking at it again.
  struct ListedStatus {
    // The file system's device, as lstat gives it (st_dev).
    std::uint64_t device;
    // The last change of the file's status (its inode), to the nanosecond since 1970.
    std::int64_t statusChangeTimeNs;
  };
  // None for an item the listing did not make, and for a device number too large to keep.
  std::optional<ListedStatus> listedStatus() const;
  // Called by the listing.
  void setListedStatus(std::uint32_t deviceMajor, std::uint32_t deviceMinor, std::int64_t statusChangeTimeNs);

  // The path below the sync folder, as given.
  const std::string& rootRelativePath() const { return rootRelativePath_; }
  // The last component of the path.
  std::string basename() const;
  std::string_view basenameView() const;
  // The project folder the item belongs to, or for a project folder its own name; none for a scrap.
  std::optional<std::string> projectName() const;
  // The folders between the project folder and the item, joined with "/"; none when there are none.
  std::optional<std::string> subfolder() const;
  // The path inside the project: subfolder "/" basename, or the basename alone.
  std::string relativePath() const;
  // The same as a view into the item's path, which holds it as one run of text unless the path
  // has an empty component ("a//b", which the listing never makes); none then.
  std::optional<std::string_view> relativePathView() const;

  // The listed status is left out: it is what one look at the file read, not the item.
  friend bool operator==(const DiskItem& a, const DiskItem& b);

 private:
  // Kept in the room after `kind`: the kernel numbers a device with 12 bits of major and 20 of minor.
  bool statusListed_ = false;
  std::uint32_t listedDevice_ = 0;  // major << 20 | minor
  std::int64_t listedStatusChangeTimeNs_ = 0;
  std::shared_ptr<const std::filesystem::path> syncDirectory_;
  std::string rootRelativePath_;
};

}  // namespace tessary
