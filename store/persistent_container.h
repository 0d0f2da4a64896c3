#pragma once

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
  // Loads the store: makes the folder and the file when missing, switches to WAL and creates the
  // tables. A failure is logged ("Could not load persistent store") and the container stays in use;
  // every later fetch and save on it then fails and is logged by the store object.
  explicit PersistentContainer(const std::filesystem::path& folder);

  const std::filesystem::path& storeFile() const { return storeFile_; }
  bool isLoaded() const { return !loadError_; }

  // A context over its own connection, for one store object or one erase of the whole store.
  std::unique_ptr<ManagedObjectContext> newBackgroundContext() const;

 private:
  std::filesystem::path storeFile_;
  std::optional<std::string> loadError_;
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
