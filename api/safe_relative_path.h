#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tessary::Api {

// One name that stays inside its folder: not empty, not "." or "..", without "/" or NUL.
bool isSafePathComponent(std::string_view name);

// A relative path whose every component is a safe name: not absolute, no empty, "." or ".."
// component, no NUL.
bool isSafeRelativePath(std::string_view path);

// The longest name a Linux file system takes, and the longest path the kernel takes, in bytes.
inline constexpr std::size_t kMaxNameBytes = 255;
inline constexpr std::size_t kMaxPathBytes = 4096;

// Whether a name or "/"-separated path from the server fits what a file system allows: no
// component over kMaxNameBytes and kMaxPathBytes in all. A longer one could never be written to disk.
bool fitsFileSystemLimits(std::string_view path);

// A path or name from the server that would leave the folder it belongs in.
class UnsafePathError : public std::runtime_error {
 public:
  explicit UnsafePathError(const std::string& path)
      : std::runtime_error("The server sent a path that leaves its folder: \"" + path + "\""), path_(path) {}

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace tessary::Api
