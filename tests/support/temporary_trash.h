#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tessary::test {

// The desktop's Trash for the tests of this process: the home folder and the data folder point to
// one fresh folder under the temporary directory, so that items moved to the Trash land there and
// not in the real user's Trash. The desktop libraries read both places once per process, so the
// first call sets them for the whole process and later calls answer the same folder; call it before
// anything is trashed. The folder stays until the process ends (the Trash outlives each test).
class TemporaryTrash {
 public:
  static const TemporaryTrash& forThisProcess();

  // "$XDG_DATA_HOME/Trash/files": where trashed items are kept under their names (or a numbered
  // variant when the name was there already).
  std::filesystem::path filesFolder() const;
  // The trashed item that came from `originalPath`, found through the Trash's info files; none when
  // the Trash holds no item from there.
  std::optional<std::filesystem::path> trashedItemFrom(const std::filesystem::path& originalPath) const;

 private:
  explicit TemporaryTrash(std::filesystem::path home) : home_(std::move(home)) {}
  std::filesystem::path home_;
};

}  // namespace tessary::test
