#pragma once

#include <SQLiteCpp/Database.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "store/managed_object_context.h"

namespace tessary::store {

inline constexpr const char* kStoreFileName = "Tessary.sqlite";

// The store file "Tessary.sqlite" (with "-wal" and "-shm" beside it) in a folder, in WAL mode so
// that store objects on several threads read while one writes.
class PersistentContainer {
 public:
  struct Options {
    // How long a connection waits for another one's write lock: long enough to outlast another store
    // object's save, short enough that a stuck writer shows up as a logged failure, not a hang.
    std::chrono::milliseconds busyTimeout{15000};
    // Runs on every connection a store object opens (tests use it to set a page limit).
    std::function<void(SQLite::Database&)> configureConnection;
  };

  // Loads the store: makes the folder and the file when missing, switches to WAL and brings the file
  // to the current layout. The folder ends with mode 0700 and the file, its log and the log's index
  // with 0600 (for the user alone: they hold the account and every file name), also when an earlier
  // version made them with wider modes. A damaged file is set aside (renamed with the date, in the same folder)
  // and a new one made; so is a file that a store object finds damaged later, as soon as no context
  // has it open. A failure, or a file from a newer version, is logged ("Could not load persistent
  // store") and the container stays in use; every later fetch and save on it then fails and is
  // logged by the store object.
  explicit PersistentContainer(const std::filesystem::path& folder);
  PersistentContainer(const std::filesystem::path& folder, Options options);
  // Closes the connections kept for later contexts.
  ~PersistentContainer();
  PersistentContainer(const PersistentContainer&) = delete;
  PersistentContainer& operator=(const PersistentContainer&) = delete;

  const std::filesystem::path& storeFile() const { return storeFile_; }
  bool isLoaded() const;

  // A context over its own connection, for one store object or one erase of the whole store. The
  // connection of a context that ended is kept open and handed to a later one (its pending changes
  // are not: they belong to the context).
  std::unique_ptr<ManagedObjectContext> newBackgroundContext();

  // Frees the page caches of the connections kept for later contexts. A pass fills them with the
  // pages it read and wrote, up to the whole file, and an idle app has no use for them: the next
  // pass reads the file again, from the system's cache. Connections in use keep theirs.
  void releaseKeptPageCaches() noexcept;

 private:
  // Loads the file, setting a damaged one aside first. Called with the open state's lock held (or
  // from the constructor).
  void loadOrStartAfresh();
  void load();

  std::filesystem::path storeFile_;
  Options options_;
  std::shared_ptr<OpenStoreState> openState_;
  std::optional<std::string> loadError_;  // guarded by openState_->mutex
};

// Holds the persistent container, built on first use from the folder the given function names.
class Container {
 public:
  explicit Container(std::function<std::filesystem::path()> folder);

  // Built once, on the first call from any thread.
  PersistentContainer& persistentContainer();

 private:
  std::function<std::filesystem::path()> folder_;
  std::once_flag built_;
  std::unique_ptr<PersistentContainer> persistentContainer_;
};

// The process's container: the store in the app group's container folder.
Container& sharedContainer();

}  // namespace tessary::store
