#include "foundation/atomic_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace tessary::defaults {

namespace {

[[noreturn]] void throwError(int error, const std::string& what) {
  throw std::system_error(error, std::generic_category(), what);
}

// Throws for the error errno holds now, read before anything else can change it.
[[noreturn]] void throwLastError(const char* what, const std::string& path) {
  const int error = errno;
  throwError(error, what + path);
}
[[noreturn]] void throwLastError(const char* what, const std::filesystem::path& path) {
  const int error = errno;
  throwError(error, what + path.string());
}

// A temporary file being written; unless committed, it is closed and removed when this goes away.
class TemporaryFile {
 public:
  TemporaryFile(std::string path, int descriptor) : path_(std::move(path)), descriptor_(descriptor) {}
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  ~TemporaryFile() {
    if (descriptor_ >= 0) ::close(descriptor_);
    if (!committed_) ::unlink(path_.c_str());
  }

  const std::string& path() const { return path_; }
  int descriptor() const { return descriptor_; }

  // Closes the file; 0, or the error closing reported (which may be a delayed write error).
  int close() {
    const int result = ::close(descriptor_);
    descriptor_ = -1;
    return result == 0 ? 0 : errno;
  }

  void commit() { committed_ = true; }

 private:
  std::string path_;
  int descriptor_;
  bool committed_ = false;
};

void writeAll(int descriptor, std::string_view contents, const std::string& path) {
  while (!contents.empty()) {
    const ssize_t written = ::write(descriptor, contents.data(), contents.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      throwLastError("Cannot write ", path);
    }
    contents.remove_prefix(static_cast<std::size_t>(written));
  }
}

// Makes a completed rename durable. The new contents are in place already, so failing here is not
// reported: the caller could not undo the replacement anyway.
void syncFolder(const std::filesystem::path& folder) {
  const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return;
  ::fsync(descriptor);
  ::close(descriptor);
}

}  // namespace

std::optional<std::string> readFileContents(const std::filesystem::path& file) {
  const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) {
    if (errno == ENOENT) return std::nullopt;
    throwLastError("Cannot read ", file);
  }
  std::string contents;
  char buffer[16384];
  for (;;) {
    const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      const int error = errno;
      ::close(descriptor);
      throwError(error, "Cannot read " + file.string());
    }
    if (count == 0) break;
    contents.append(buffer, static_cast<std::size_t>(count));
  }
  ::close(descriptor);
  return contents;
}

void replaceFileContents(const std::filesystem::path& file, std::string_view contents) {
  const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
  std::error_code folderError;
  std::filesystem::create_directories(folder, folderError);
  if (folderError) throw std::system_error(folderError, "Cannot create the folder " + folder.string());

  // Hidden, and unique so that writers in several processes never share a temporary file.
  std::string pattern = (folder / ("." + file.filename().string() + ".XXXXXX")).string();
  const int descriptor = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (descriptor < 0) throwLastError("Cannot create a temporary file in ", folder);
  TemporaryFile temporary(std::move(pattern), descriptor);

  writeAll(temporary.descriptor(), contents, temporary.path());
  if (::fsync(temporary.descriptor()) != 0) throwLastError("Cannot flush ", temporary.path());
  if (const int error = temporary.close(); error != 0) throwError(error, "Cannot write " + temporary.path());
  if (::rename(temporary.path().c_str(), file.c_str()) != 0) throwLastError("Cannot replace ", file);
  temporary.commit();
  syncFolder(folder);
}

void removeFile(const std::filesystem::path& file) {
  if (::unlink(file.c_str()) != 0 && errno != ENOENT) throwLastError("Cannot remove ", file);
}

}  // namespace tessary::defaults
