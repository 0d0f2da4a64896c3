#include "api/download.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <uuid/uuid.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <system_error>

#include "api/check_status.h"
#include "api/request_core.h"
#include "foundation/file_descriptor.h"
#include "foundation/log.h"
#include "foundation/move_without_replacing.h"
#include "foundation/system_file_id.h"
#include "foundation/url.h"

namespace tessary::Api::Download {
namespace {

constexpr std::string_view kTemporaryFolderPrefix = ".tessary-download-";
// mkdtemp fills in this many letters and digits.
constexpr std::size_t kUniqueSuffixLength = 6;

// A fresh folder for the download's temporary file, hidden beside the destination so that the
// final rename stays on one volume; removed with everything in it when the download ends.
class TemporaryFolder {
 public:
  explicit TemporaryFolder(const std::filesystem::path& parent) {
    std::string pattern = (parent / kTemporaryFolderPrefix).string() + std::string(kUniqueSuffixLength, 'X');
    if (::mkdtemp(pattern.data()) == nullptr) throwFileError("Could not create a temporary folder", parent, errno);
    path_ = pattern;
  }
  ~TemporaryFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

class WritableFile {
 public:
  explicit WritableFile(const std::filesystem::path& path)
      : path_(path), fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666)) {
    if (!fd_.valid()) throwFileError("Could not create the temporary file", path, errno);
  }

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
  void finish() {
    if (::fsync(fd_.get()) != 0) throwFileError("Could not write the temporary file", path_, errno);
    if (const int error = fd_.close(); error != 0)
      throwFileError("Could not write the temporary file", path_, error);
  }

 private:
  std::filesystem::path path_;
  FileDescriptor fd_;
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

std::string makeUuidText() {
  uuid_t uuid;
  uuid_generate_random(uuid);
  char text[37];
  uuid_unparse_upper(uuid, text);
  return text;
}

// The download behind both public forms; `listed`, when given, is the only file the final step may
// replace.
std::string download(platform::http::HttpClient& http, std::string_view source,
                     const std::filesystem::path& destination, ExistingItem existing, const ListedFile* listed) {
  const auto parent = destination.parent_path();
  std::filesystem::create_directories(parent.empty() ? std::filesystem::path(".") : parent);
  const TemporaryFolder folder(parent.empty() ? std::filesystem::path(".") : parent);
  const auto temporaryFile = folder.path() / makeUuidText();

  if (!Url::parse(source)) throw DownloadError::invalidSourceUrl();
  platform::http::HttpRequest request;
  request.method = "GET";
  request.url = std::string(source);
  request.stallTimeout = requestTimeout;

  Log::api().debug("Downloading file", LogContext(source));
  WritableFile file(temporaryFile);
  const auto response = http.receive(request, [&file](std::string_view chunk) { file.write(chunk); });
  checkStatus(response);
  // A file that replaces another keeps its mode: a private file stays private, an executable stays
  // executable. A new file keeps the mode it was created with, 0666 less the umask.
  if (const auto mode = replacedFileMode(destination)) file.setMode(*mode);
  file.finish();
  Log::api().debug("Downloading file: save to temp file complete");

  if (existing == ExistingItem::keep) {
    moveWithoutReplacing(temporaryFile, destination);
  } else {
    // Looked at as late as possible: a transfer may take minutes, and an edit saved meanwhile is
    // the user's newest work.
    if (listed && !isStillTheListedFile(destination, *listed)) throw ListedFileChangedError(destination);
    // rename() replaces the destination in one step: it is the old file or the new one, never a mix.
    if (::rename(temporaryFile.c_str(), destination.c_str()) != 0) {
      throwFileError("Could not move the downloaded file into place", destination, errno);
    }
  }
  Log::api().debug("Downloading file: move successful");

  return std::to_string(systemFileId(destination));
}

}  // namespace

std::string downloadFile(platform::http::HttpClient& http, std::string_view source,
                         const std::filesystem::path& destination, ExistingItem existing) {
  return download(http, source, destination, existing, nullptr);
}

std::string downloadFile(platform::http::HttpClient& http, std::string_view source,
                         const std::filesystem::path& destination, const ListedFile& listed) {
  return download(http, source, destination, ExistingItem::replace, &listed);
}

bool isTemporaryFolderName(std::string_view name) {
  if (!name.starts_with(kTemporaryFolderPrefix)) return false;
  const auto suffix = name.substr(kTemporaryFolderPrefix.size());
  return suffix.size() == kUniqueSuffixLength &&
         std::all_of(suffix.begin(), suffix.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
         });
}

}  // namespace tessary::Api::Download
