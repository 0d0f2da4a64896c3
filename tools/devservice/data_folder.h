#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace tessary::devservice {

// The folder where the service keeps request bodies as they arrive and the bytes of the files it
// stores, so that its memory does not grow with what was uploaded. It is a fresh folder made inside
// `parent` (the system's temporary folder when none is given) and it goes, with everything in it,
// on remove() or with this object.
class DataFolder {
 public:
  explicit DataFolder(const std::optional<std::filesystem::path>& parent = std::nullopt);
  ~DataFolder();
  DataFolder(const DataFolder&) = delete;
  DataFolder& operator=(const DataFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // A path in the folder that no other call returns; `kind` starts the file's name.
  std::filesystem::path freshFile(const std::string& kind);
  // Removes the folder and its files. Safe to call twice.
  void remove();

 private:
  std::filesystem::path path_;
  std::atomic<std::uint64_t> counter_{0};
};

}  // namespace tessary::devservice
