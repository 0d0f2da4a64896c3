#include "foundation/system_file_id.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "foundation/file_descriptor.h"
#include "foundation/log.h"

namespace tessary {

namespace {

// The kernel's generic file handle (FILEID_INO32_GEN): the 32-bit inode number, then the inode's
// generation, each 32 bits in host byte order. ext2, ext3, ext4 and xfs with 32-bit inode numbers
// encode their handles so; reading it needs no open file, and it holds the very generation that
// FS_IOC_GETVERSION answers.
constexpr int kHandleTypeInode32Generation = 1;
constexpr unsigned kHandleBytesInode32Generation = 8;
constexpr unsigned kMaxHandleBytes = 128;  // MAX_HANDLE_SZ

// A bijection of 64-bit numbers that spreads every input bit over the whole output (the SplitMix64
// finaliser): two different inputs never give one output.
std::uint64_t spread(std::uint64_t value) {
  value = (value ^ (value >> 30)) * 0xbf58476d1ce4e5b9ULL;
  value = (value ^ (value >> 27)) * 0x94d049bb133111ebULL;
  return value ^ (value >> 31);
}

void warnBareInodesOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    Log::sync().warning(
        "File numbers fall back to bare inode numbers: the file system has neither inode generations nor "
        "birth times, so a new file may be taken for a deleted one");
  });
}

}  // namespace

// Which combination, and why:
// - Inode and generation, the inode below 2^32 (always on ext4, whose inode numbers and generations
//   are both 32 bits): the inode in the high half, the generation in the low half. Exact: two
//   different (inode, generation) pairs never give one number.
// - Inode and generation, a wider inode (xfs, btrfs, tmpfs with inode64): the inode xor the spread
//   generation. The same inode with another generation (the inode handed to a new item) always
//   gives another number, since the spreading is a bijection. Two different inodes give one number
//   only when their xor equals that of their spread generations, a chance of about 2^-64 per pair:
//   none in practice among the items of one sync folder.
// - Inode and birth time (no generation, as on tmpfs): the inode xor the spread birth time in
//   nanoseconds, with the same reasoning. The birth time alone could repeat: a delete and a create
//   within one clock tick give the reused inode the same birth time. Combined with the inode, only
//   an inode reused within one tick does; that is why the generation comes first.
std::int64_t combineSystemFileId(std::uint64_t inode, std::optional<std::uint32_t> generation,
                                 std::optional<std::int64_t> birthNanoseconds) {
  std::uint64_t number = inode;
  if (generation) {
    number = inode <= 0xffffffffULL ? (inode << 32) | *generation : inode ^ spread(*generation);
  } else if (birthNanoseconds) {
    number = inode ^ spread(static_cast<std::uint64_t>(*birthNanoseconds));
  }
  return std::bit_cast<std::int64_t>(number);
}

std::optional<std::uint32_t> SystemFileIdReader::generation(int directory, const char* name,
                                                            const struct statx& status, bool& gone) {
  const bool itself = name[0] == '\0';

  alignas(struct file_handle) unsigned char handleBuffer[sizeof(struct file_handle) + kMaxHandleBytes] = {};
  auto* handle = reinterpret_cast<struct file_handle*>(handleBuffer);
  handle->handle_bytes = kMaxHandleBytes;
  int mountId = 0;
  if (::name_to_handle_at(directory, name, handle, &mountId, itself ? AT_EMPTY_PATH : 0) == 0) {
    std::uint32_t words[2] = {};
    if (handle->handle_type == kHandleTypeInode32Generation &&
        handle->handle_bytes == kHandleBytesInode32Generation) {
      std::memcpy(words, handle->f_handle, sizeof words);
      // The name may name another item by now; then the handle's inode is not the one read.
      if (words[0] == static_cast<std::uint32_t>(status.stx_ino)) return words[1];
    }
  } else if (errno == ENOENT) {
    gone = true;
    return std::nullopt;
  }

  const std::pair device{status.stx_dev_major, status.stx_dev_minor};
  if (std::find(devicesWithoutGenerationIoctl_.begin(), devicesWithoutGenerationIoctl_.end(), device) !=
      devicesWithoutGenerationIoctl_.end()) {
    return std::nullopt;
  }
  // The ioctl needs an open file. Only files and folders are opened: opening a device could act on
  // it, and a pipe could block.
  if (!S_ISREG(status.stx_mode) && !S_ISDIR(status.stx_mode)) return std::nullopt;
  constexpr int kOpenFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  const FileDescriptor opened(itself ? -1 : ::openat(directory, name, kOpenFlags));
  if (!itself) {
    if (opened.get() < 0) {
      gone = errno == ENOENT;
      return std::nullopt;
    }
    struct stat same {};
    if (::fstat(opened.get(), &same) != 0 || same.st_ino != status.stx_ino) return std::nullopt;
  }
  // The kernel writes an int; the buffer is as large as the long the request's number names.
  alignas(long) unsigned char version[sizeof(long)] = {};
  if (::ioctl(itself ? directory : opened.get(), FS_IOC_GETVERSION, version) != 0) {
    if (errno == ENOTTY || errno == EOPNOTSUPP || errno == EINVAL) devicesWithoutGenerationIoctl_.push_back(device);
    return std::nullopt;
  }
  std::uint32_t number = 0;
  std::memcpy(&number, version, sizeof number);
  return number;
}

std::optional<std::int64_t> SystemFileIdReader::read(int directory, const char* name, const struct statx& status) {
  bool gone = false;
  const auto generationNumber = generation(directory, name, status, gone);
  if (gone) return std::nullopt;
  std::optional<std::int64_t> birthNanoseconds;
  if (!generationNumber && (status.stx_mask & STATX_BTIME)) {
    // Unsigned, so that a time beyond the year 2262 wraps instead of overflowing.
    const auto seconds = static_cast<std::uint64_t>(status.stx_btime.tv_sec);
    birthNanoseconds = static_cast<std::int64_t>(seconds * 1'000'000'000ULL + status.stx_btime.tv_nsec);
  }
  if (!generationNumber && !birthNanoseconds) warnBareInodesOnce();
  return combineSystemFileId(status.stx_ino, generationNumber, birthNanoseconds);
}

std::int64_t systemFileId(const std::filesystem::path& path) {
  struct statx status {};
  if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, kSystemFileIdStatxMask, &status) != 0) {
    throw PathError::couldNotReadSystemFileId();
  }
  SystemFileIdReader reader;
  const auto number = reader.read(AT_FDCWD, path.c_str(), status);
  if (!number) throw PathError::couldNotReadSystemFileId();
  return *number;
}

}  // namespace tessary
