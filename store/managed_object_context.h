#pragma once

#include <SQLiteCpp/Database.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "store/open_store_state.h"
#include "store/pending_changes.h"
#include "store/statement_cache.h"

namespace tessary::store {

// The store cannot be used: it did not load, or its file cannot be opened.
class StoreUnavailableError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One store object's own connection to the store file and its pending changes. Changes are kept in
// memory until a save writes them all in one transaction; a failed save leaves them pending for the
// next one. Other connections see the changes only after a save and only through their own later
// reads. Not synchronised: its owner serialises the calls.
class ManagedObjectContext {
 public:
  // `unavailableReason` is set when the store did not load; every use of the database then throws.
  // `busyTimeout` is how long a save waits for another connection's write lock. `openState`, when
  // given, has counted this context as open; it is counted out when the context is destroyed.
  // `connection`, when given, is an open connection to the file that an earlier context kept.
  ManagedObjectContext(const std::filesystem::path& storeFile, std::optional<std::string> unavailableReason,
                       std::chrono::milliseconds busyTimeout, std::shared_ptr<OpenStoreState> openState = {},
                       std::unique_ptr<SQLite::Database> connection = {});
  ~ManagedObjectContext();

  ManagedObjectContext(const ManagedObjectContext&) = delete;
  ManagedObjectContext& operator=(const ManagedObjectContext&) = delete;

  // Throws StoreUnavailableError when there is no connection.
  SQLite::Database& database();
  // The connection's kept statements. Throws StoreUnavailableError when there is no connection.
  StatementCache& statements();

  PendingChanges& pending() { return pending_; }
  bool hasChanges() const { return !pending_.empty(); }

  // The id a row has now: the key a saved new row was given for its temporary id, else the id itself.
  ManagedObjectId resolved(const ManagedObjectId& id) const;

  // Writes the pending changes in one transaction, if there are any. Throws on failure; the changes
  // then stay pending.
  void save();

  // Every failure of a store operation passes here: one that says the file is damaged is reported
  // to the container, which sets the file aside once no context has it open.
  void noteFailure(const std::exception& error) noexcept;

 private:
  std::shared_ptr<OpenStoreState> openState_;
  std::unique_ptr<SQLite::Database> database_;
  // Made on first use; gone before the connection is kept for another context or closed.
  std::unique_ptr<StatementCache> statements_;
  std::string unavailableReason_;
  PendingChanges pending_;
  // Temporary row id → key, for the new rows this context saved.
  std::unordered_map<std::int64_t, std::int64_t> savedKeys_;
};

}  // namespace tessary::store
