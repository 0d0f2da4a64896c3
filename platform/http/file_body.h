#pragma once

#include <sys/types.h>
#include <time.h>

#include <filesystem>
#include <stdexcept>

#include "foundation/file_descriptor.h"
#include "platform/http/body_chunk.h"

namespace tessary::platform::http {

// A regular file sent as (part of) a request body, read while the request is sent. Its size is
// taken once, when it is opened, and becomes the length the request announces. Every read checks
// that the file still has that size and modification time, so a file written to while it is sent
// ends the transfer instead of sending a body that disagrees with its announced length. Reads keep
// no position: any number of readers may share one FileBody.
class FileBody final : public BodySource {
 public:
  // Opens `path` for reading without waiting (a FIFO put in a file's place would otherwise block
  // until a writer came) and refuses anything but a regular file. Throws
  // std::filesystem::filesystem_error when it cannot be opened or is not a regular file.
  explicit FileBody(std::filesystem::path path);
  FileBody(const FileBody&) = delete;
  FileBody& operator=(const FileBody&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::uint64_t size() const override { return size_; }

  // Throws FileChangedError when the file is no longer as it was opened, and
  // std::filesystem::filesystem_error when it cannot be read.
  std::size_t read(std::uint64_t offset, char* buffer, std::size_t capacity) const override;

 private:
  void checkUnchanged() const;

  std::filesystem::path path_;
  FileDescriptor fd_;
  std::uint64_t size_ = 0;
  timespec modified_{};
};

// The file of a body changed size or was written to after it was opened for sending.
class FileChangedError : public std::runtime_error {
 public:
  explicit FileChangedError(const std::filesystem::path& path)
      : std::runtime_error("The file changed while it was being sent: " + path.string()), path_(path) {}

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace tessary::platform::http
