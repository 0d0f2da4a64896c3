#pragma once

#include <SQLiteCpp/Database.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace tessary::store {

// The store cannot be used: it did not load, or its file cannot be opened.
class StoreUnavailableError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One store object's own connection to the store file. Its pending changes are an open write
// transaction: writes start one, save commits it, so other connections see the changes only after
// a save and only through their own later reads. Not synchronised: its owner serialises the calls.
class ManagedObjectContext {
 public:
  // `unavailableReason` is set when the store did not load; every use of the database then throws.
  ManagedObjectContext(const std::filesystem::path& storeFile, std::optional<std::string> unavailableReason);
  ~ManagedObjectContext();

  ManagedObjectContext(const ManagedObjectContext&) = delete;
  ManagedObjectContext& operator=(const ManagedObjectContext&) = delete;

  // Throws StoreUnavailableError when there is no connection.
  SQLite::Database& database();

  // Whether changes wait for a save.
  bool hasChanges() const;
  // Makes sure a write transaction is open before a change. Waits for other writers up to the busy
  // timeout; throws when the store stays busy or is unavailable.
  void beginChanges();
  // Commits the pending changes, if any. Throws on failure; the changes then stay pending unless
  // SQLite itself gave them up.
  void save();
  // Drops the pending changes, if any. Never throws.
  void discardChanges() noexcept;

 private:
  std::unique_ptr<SQLite::Database> database_;
  std::string unavailableReason_;
};

}  // namespace tessary::store
