#include "tools/devservice/state_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "tools/devservice/state_json.h"

namespace tessary::devservice {
namespace {

namespace fs = std::filesystem;

constexpr const char* kStateFile = "state.json";
constexpr const char* kFilesFolder = "files";

[[noreturn]] void failWith(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Writes `text` to `path` through a temporary file beside it, flushed before the rename, so that
// the file holds the old text or the new one, never a part.
void replaceFile(const fs::path& path, const std::string& text) {
  const fs::path temporary = path.string() + ".tmp";
  const int descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (descriptor < 0) failWith("cannot write " + temporary.string());
  std::string_view rest = text;
  while (!rest.empty()) {
    const ssize_t written = ::write(descriptor, rest.data(), rest.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      const int cause = errno;
      ::close(descriptor);
      errno = cause;
      failWith("cannot write " + temporary.string());
    }
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
  if (::fsync(descriptor) != 0 || ::close(descriptor) != 0) failWith("cannot write " + temporary.string());
  if (::rename(temporary.c_str(), path.c_str()) != 0) failWith("cannot replace " + path.string());
}

// A hard link where the two share a file system, else a copy.
void keepBytes(const fs::path& from, const fs::path& to) {
  std::error_code error;
  fs::create_hard_link(from, to, error);
  if (!error) return;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
  if (error) throw std::runtime_error("cannot keep " + from.string() + " as " + to.string() + ": " + error.message());
}

}  // namespace

StateFolder::StateFolder(fs::path path) : path_(std::move(path)) {
  std::error_code error;
  fs::create_directories(path_ / kFilesFolder, error);
  if (error) throw std::runtime_error("cannot make the state folder " + path_.string() + ": " + error.message());
  lock_ = ::open((path_ / "lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock_ < 0) failWith("cannot open " + (path_ / "lock").string());
  if (::flock(lock_, LOCK_EX | LOCK_NB) != 0) {
    ::close(lock_);
    throw std::runtime_error("another tessary-devservice uses the state folder " + path_.string());
  }
  for (const auto& entry : fs::directory_iterator(path_)) {
    if (entry.is_directory() && entry.path().filename().string().starts_with("tessary-devservice-")) {
      fs::remove_all(entry.path(), error);
    }
  }
}

StateFolder::~StateFolder() {
  if (lock_ >= 0) ::close(lock_);
}

fs::path StateFolder::bytesPath(const std::string& fileKey) const { return path_ / kFilesFolder / fileKey; }

std::optional<StateSnapshot> StateFolder::load() const {
  const fs::path file = path_ / kStateFile;
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    if (!fs::exists(file)) return std::nullopt;
    throw std::runtime_error("cannot read the state file " + file.string());
  }
  std::stringstream text;
  text << in.rdbuf();
  const std::string advice = "; remove the state folder " + path_.string() + " to start over";
  const auto json = nlohmann::json::parse(text.str(), nullptr, false);
  if (json.is_discarded()) throw std::runtime_error("the state file " + file.string() + " is not JSON" + advice);
  StateSnapshot snapshot;
  try {
    snapshot = stateFromJson(json);
  } catch (const std::runtime_error& failure) {
    throw std::runtime_error("the state file " + file.string() + " cannot be used: " + failure.what() + advice);
  }
  for (const auto& asset : snapshot.assets) {
    std::error_code error;
    if (fs::file_size(bytesPath(asset.fileKey), error) != asset.size || error) {
      throw std::runtime_error("the state folder lacks the bytes of asset " + asset.assetId + " (" +
                               bytesPath(asset.fileKey).string() + ")" + advice);
    }
  }
  return snapshot;
}

void StateFolder::save(const StateSnapshot& snapshot, const std::map<std::string, fs::path>& bytesByFileKey) {
  for (const auto& [fileKey, from] : bytesByFileKey) {
    if (!fs::exists(bytesPath(fileKey))) keepBytes(from, bytesPath(fileKey));
  }
  replaceFile(path_ / kStateFile, stateJson(snapshot).dump(1));
  // Only once the state file no longer names them.
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(path_ / kFilesFolder, error)) {
    if (!bytesByFileKey.contains(entry.path().filename().string())) fs::remove(entry.path(), error);
  }
}

}  // namespace tessary::devservice
