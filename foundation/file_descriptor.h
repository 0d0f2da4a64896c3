#pragma once

#include <filesystem>
#include <utility>

namespace tessary {

// Owns one open file descriptor and closes it when it goes away. Move-only; -1 owns nothing.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
  ~FileDescriptor() { reset(); }
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const noexcept { return fd_; }
  bool valid() const noexcept { return fd_ >= 0; }

  // Gives up ownership without closing.
  int release() noexcept { return std::exchange(fd_, -1); }
  // Closes what it owns, if anything, and owns `fd` instead.
  void reset(int fd = -1) noexcept;
  // Closes now; 0, or the errno that closing reported (for a written file that may be a delayed
  // write error, which the destructor would drop).
  int close() noexcept;

 private:
  int fd_ = -1;
};

// Throws std::filesystem::filesystem_error for `error` (an errno value) on `path`, with `message`.
[[noreturn]] void throwFileError(const char* message, const std::filesystem::path& path, int error);

}  // namespace tessary
