#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "tools/devservice/service_records.h"

namespace tessary::devservice {

// The folder where the service keeps what it stored across restarts: "state.json" (the records,
// see state_json.h), replaced atomically at each save, and "files/<file key>", the bytes of each
// asset's current version. One service at a time uses a folder: it holds a lock on "lock" while
// this object lives. Leftover data folders of a service that was killed ("tessary-devservice-*")
// are removed when the lock is taken.
class StateFolder {
 public:
  // Makes the folder when it is missing. Throws std::runtime_error when it cannot be made or another
  // service holds it.
  explicit StateFolder(std::filesystem::path path);
  ~StateFolder();
  StateFolder(const StateFolder&) = delete;
  StateFolder& operator=(const StateFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // What the last save left; nullopt when nothing was saved yet. Throws std::runtime_error, naming
  // the file and what is wrong, when the state file cannot be read, is damaged or newer, or an
  // asset's bytes are missing.
  std::optional<StateSnapshot> load() const;
  // Where the bytes of the file key are kept.
  std::filesystem::path bytesPath(const std::string& fileKey) const;
  // Keeps `snapshot` and the bytes of its assets, given by file key (each a file to link or copy
  // from), and lets go of bytes no asset names any more. Throws std::runtime_error when a file
  // cannot be written.
  void save(const StateSnapshot& snapshot, const std::map<std::string, std::filesystem::path>& bytesByFileKey);

 private:
  std::filesystem::path path_;
  int lock_ = -1;
};

}  // namespace tessary::devservice
