#include "foundation/atomic_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "foundation/file_descriptor.h"
#include "foundation/private_files.h"

namespace tessary::defaults {

namespace {

// A temporary file being written; unless committed, it is closed and removed when this goes away.
class TemporaryFile {
 public:
  TemporaryFile(std::filesystem::path path, int descriptor) : path_(std::move(path)), descriptor_(descriptor) {}
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  ~TemporaryFile() {
    descriptor_.reset();
    if (!committed_) ::unlink(path_.c_str());
  }

  const std::filesystem::path& path() const { return path_; }
  int descriptor() const { return descriptor_.get(); }

  // Closes the file; 0, or the error closing reported (which may be a delayed write error).
  int close() { return descriptor_.close(); }

  void commit() { committed_ = true; }

 private:
  std::filesystem::path path_;
  FileDescriptor descriptor_;
  bool committed_ = false;
};

void writeAll(int descriptor, std::string_view contents, const std::filesystem::path& path) {
  while (!contents.empty()) {
    const ssize_t written = ::write(descriptor, contents.data(), contents.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      throwFileError("Cannot write", path, errno);
    }
    contents.remove_prefix(static_cast<std::size_t>(written));
  }
}

// Makes a completed rename durable. The new contents are in place already, so failing here is not
// reported: the caller could not undo the replacement anyway.
void syncFolder(const std::filesystem::path& folder) {
  const FileDescriptor descriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (descriptor.valid()) ::fsync(descriptor.get());
}

}  // namespace

std::optional<FileContents> readFileContentsAndIdentity(const std::filesystem::path& file) {
  const FileDescriptor descriptor(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!descriptor.valid()) {
    if (errno == ENOENT) return std::nullopt;
    throwFileError("Cannot read", file, errno);
  }
  struct stat status {};
  if (::fstat(descriptor.get(), &status) != 0) throwFileError("Cannot read", file, errno);
  FileContents contents{{}, FileIdentity::of(status)};
  if (status.st_size > 0) contents.text.reserve(static_cast<std::size_t>(status.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t count = ::read(descriptor.get(), buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) throwFileError("Cannot read", file, errno);
    if (count == 0) break;
    contents.text.append(buffer, static_cast<std::size_t>(count));
  }
  return contents;
}

std::optional<std::string> readFileContents(const std::filesystem::path& file) {
  auto contents = readFileContentsAndIdentity(file);
  if (!contents) return std::nullopt;
  return std::move(contents->text);
}

void replaceFileContents(const std::filesystem::path& file, std::string_view contents) {
  const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
  // A suite's folder holds that suite alone: one made here is the user's only.
  std::error_code missing;
  if (!std::filesystem::exists(folder, missing)) makePrivateFolder(folder);

  // Hidden, and unique so that writers in several processes never share a temporary file.
  std::string pattern = (folder / ("." + file.filename().string() + ".XXXXXX")).string();
  const int descriptor = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (descriptor < 0) throwFileError("Cannot create a temporary file in", folder, errno);
  TemporaryFile temporary(std::move(pattern), descriptor);

  writeAll(temporary.descriptor(), contents, temporary.path());
  if (::fsync(temporary.descriptor()) != 0) throwFileError("Cannot flush", temporary.path(), errno);
  if (const int error = temporary.close(); error != 0) throwFileError("Cannot write", temporary.path(), error);
  if (::rename(temporary.path().c_str(), file.c_str()) != 0) throwFileError("Cannot replace", file, errno);
  temporary.commit();
  syncFolder(folder);
}

void removeFile(const std::filesystem::path& file) {
  if (::unlink(file.c_str()) != 0 && errno != ENOENT) throwFileError("Cannot remove", file, errno);
}

}  // namespace tessary::defaults
