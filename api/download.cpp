#include "api/download.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <system_error>

#include "api/check_status.h"
#include "api/request_core.h"
#include "foundation/file_descriptor.h"
#include "foundation/log.h"
#include "foundation/move_without_replacing.h"
#include "foundation/system_file_id.h"
#include "foundation/url.h"
#include "platform/crypto/sha256.h"

namespace tessary::Api::Download {
namespace {

constexpr std::string_view kTemporaryNamePrefix = ".tessary-download-";
// The temporary file's name ends in this many lower-case hexadecimal digits: a narrower set than a
// user's names, so that the clean-up after a crash can tell the app's files from the user's
// ".tessary-download-Mine42".
constexpr std::size_t kUniqueSuffixLength = 6;
constexpr std::string_view kSuffixAlphabet = "0123456789abcdef";

std::string randomSuffix() {
  thread_local std::mt19937_64 generator{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, kSuffixAlphabet.size() - 1);
  std::string suffix;
  for (std::size_t i = 0; i < kUniqueSuffixLength; ++i) suffix.push_back(kSuffixAlphabet[pick(generator)]);
  return suffix;
}

// The file the bytes go to, beside the destination so that the final rename stays on one volume,
// under a hidden name that the folder's listing skips. Made with O_EXCL, so it is never another
// item; removed when it goes away, unless it was moved into place.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::filesystem::path& folder) {
    // A name taken by another download (or a crash's leftover) is passed over for another.
    for (int attempt = 0;; ++attempt) {
      path_ = folder / (std::string(kTemporaryNamePrefix) + randomSuffix());
      // 0666: a new file gets what the umask leaves, as any file the user makes.
      fd_.reset(::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
      if (fd_.valid()) return;
      if (errno != EEXIST || attempt == 99) throwFileError("Could not create the temporary file", path_, errno);
    }
  }
  ~TemporaryFile() {
    if (!moved_) ::unlink(path_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  const std::filesystem::path& path() const { return path_; }

  void write(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t count = ::write(fd_.get(), bytes.data(), bytes.size());
      if (count < 0) {
        if (errno == EINTR) continue;
        throwFileError("Could not write the temporary file", path_, errno);
      }
      bytes.remove_prefix(static_cast<std::size_t>(count));
    }
  }

  void setMode(mode_t mode) {
    if (::fchmod(fd_.get(), mode) != 0) throwFileError("Could not set the temporary file's mode", path_, errno);
  }

  // Flushes the bytes to disk before the file takes the destination's place, so that a crash
  // cannot leave an empty file there.
  void finish(FileFlusher* flushes) {
    const int flushError = flushes ? flushes->flush(fd_.get()) : (::fsync(fd_.get()) == 0 ? 0 : errno);
    if (flushError != 0) throwFileError("Could not write the temporary file", path_, flushError);
    if (const int error = fd_.close(); error != 0)
      throwFileError("Could not write the temporary file", path_, error);
  }

  // The file now lies under another name: nothing to remove.
  void markMoved() { moved_ = true; }

 private:
  std::filesystem::path path_;
  FileDescriptor fd_;
  bool moved_ = false;
};

// The permission bits of the regular file that the download is about to replace, if there is one.
std::optional<mode_t> replacedFileMode(const std::filesystem::path& destination) {
  struct stat status {};
  if (::lstat(destination.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  return status.st_mode & 07777;
}

// Whether the item at `path` is still `listed`: a regular file with its file number, size and
// modification time. An item that cannot be read counts as another one.
bool isStillTheListedFile(const std::filesystem::path& path, const ListedFile& listed) {
  struct statx status {};
  if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_SIZE | STATX_MTIME | kSystemFileIdStatxMask,
              &status) != 0) {
    return false;
  }
  if (!S_ISREG(status.stx_mode) || status.stx_size != listed.size) return false;
  const auto sinceEpoch =
      std::chrono::seconds(status.stx_mtime.tv_sec) + std::chrono::nanoseconds(status.stx_mtime.tv_nsec);
  if (Clock::WallTime(std::chrono::duration_cast<Clock::WallTime::duration>(sinceEpoch)) !=
      listed.lastModificationDate) {
    return false;
  }
  const auto number = SystemFileIdReader().read(AT_FDCWD, path.c_str(), status);
  return number && std::to_string(*number) == listed.systemFileId;
}

// The download behind both public forms; `listed`, when given, is the only file the final step may
// replace.
std::string download(platform::http::HttpClient& http, std::string_view source,
                     const std::filesystem::path& destination, ExistingItem existing, const ListedFile* listed,
                     const Finish& finish) {
  const auto parent = destination.parent_path();
  const auto folder = parent.empty() ? std::filesystem::path(".") : parent;
  std::filesystem::create_directories(folder);

  if (!Url::parse(source)) throw DownloadError::invalidSourceUrl();
  platform::http::HttpRequest request;
  request.method = "GET";
  request.url = std::string(source);
  request.stallTimeout = requestTimeout;

  Log::api().debug("Downloading file", LogContext(source));
  TemporaryFile file(folder);
  if (finish.transferStarts) finish.transferStarts();
  // Hashed as they are written, so the file is never read again to check it.
  std::optional<platform::crypto::Sha256> hash;
  if (!finish.expectedSha256.empty()) hash.emplace();
  std::uint64_t received = 0;
  const auto response = http.receive(request, [&](std::string_view chunk) {
    file.write(chunk);
    if (hash) hash->update(chunk);
    received += chunk.size();
  });
  checkStatus(response);
  if (hash) {
    // The temporary file goes with the error: nothing was renamed.
    if (const std::string digest = hash->finishHex(); digest != finish.expectedSha256) {
      throw ContentMismatchError(destination, received, digest, finish.expectedSha256);
    }
  }
  if (finish.bytesArrived) finish.bytesArrived();
  // A file that replaces another keeps its mode: a private file stays private, an executable stays
  // executable. A new file keeps the mode it was created with, 0666 less the umask.
  if (const auto mode = replacedFileMode(destination)) file.setMode(*mode);
  file.finish(finish.flushes);
  Log::api().debug("Downloading file: save to temp file complete");

  if (existing == ExistingItem::keep) {
    moveWithoutReplacing(file.path(), destination);
  } else {
    // Looked at as late as possible: a transfer may take minutes, and an edit saved meanwhile is
    // the user's newest work.
    if (listed && !isStillTheListedFile(destination, *listed)) throw ListedFileChangedError(destination);
    // rename() replaces the destination in one step: it is the old file or the new one, never a mix.
    if (::rename(file.path().c_str(), destination.c_str()) != 0) {
      throwFileError("Could not move the downloaded file into place", destination, errno);
    }
  }
  file.markMoved();
  Log::api().debug("Downloading file: move successful");

  return std::to_string(systemFileId(destination));
}

}  // namespace

std::string downloadFile(platform::http::HttpClient& http, std::string_view source,
                         const std::filesystem::path& destination, ExistingItem existing, const Finish& finish) {
  return download(http, source, destination, existing, nullptr, finish);
}

std::string downloadFile(platform::http::HttpClient& http, std::string_view source,
                         const std::filesystem::path& destination, const ListedFile& listed,
                         const Finish& finish) {
  return download(http, source, destination, ExistingItem::replace, &listed, finish);
}

bool isTemporaryName(std::string_view name) {
  if (!name.starts_with(kTemporaryNamePrefix)) return false;
  const auto suffix = name.substr(kTemporaryNamePrefix.size());
  return suffix.size() == kUniqueSuffixLength && std::all_of(suffix.begin(), suffix.end(), [](char c) {
           return kSuffixAlphabet.find(c) != std::string_view::npos;
         });
}

}  // namespace tessary::Api::Download
