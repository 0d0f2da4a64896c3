#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>

namespace tessary::e2e {

// Which files below a folder were opened or read while it watched (inotify, IN_OPEN | IN_ACCESS on
// every folder of the tree as it was at the start). A folder's own opens, which a listing makes, are
// left out.
class FileAccessWatch {
 public:
  explicit FileAccessWatch(const std::filesystem::path& root);
  ~FileAccessWatch();
  FileAccessWatch(const FileAccessWatch&) = delete;
  FileAccessWatch& operator=(const FileAccessWatch&) = delete;

  // The files opened or read so far, by their path below the root; "(events lost)" when the
  // kernel's queue overflowed.
  std::set<std::string> accessedFiles();

 private:
  int descriptor_ = -1;
  // Watch descriptor to the watched folder's path below the root ("" for the root).
  std::map<int, std::filesystem::path> folders_;
  std::set<std::string> accessed_;
};

}  // namespace tessary::e2e
