#include "store/managed_object_context.h"

#include <sqlite3.h>

#include "store/connection_settings.h"
#include "store/damaged_store.h"

namespace tessary::store {

ManagedObjectContext::ManagedObjectContext(const std::filesystem::path& storeFile,
                                           std::optional<std::string> unavailableReason,
                                           std::chrono::milliseconds busyTimeout,
                                           std::shared_ptr<OpenStoreState> openState,
                                           std::unique_ptr<SQLite::Database> connection)
    : openState_(std::move(openState)) {
  if (unavailableReason) {
    unavailableReason_ = std::move(*unavailableReason);
    return;
  }
  if (connection) {
    database_ = std::move(connection);
    return;
  }
  try {
    // No OPEN_CREATE: the container made the file; a missing file means the store is gone. No mutex of
    // SQLite's own: only one thread at a time uses a context (its store object's lock), and a kept
    // connection passes to the next context only once this one ended. SQLite's serialized mode took a
    // lock on every column read, a quarter of the time of loading a large folder's rows.
    database_ = std::make_unique<SQLite::Database>(storeFile.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_NOMUTEX,
                                                   static_cast<int>(busyTimeout.count()));
    applyConnectionSettings(*database_);
  } catch (const std::exception& error) {
    database_.reset();
    unavailableReason_ = error.what();
  }
}

namespace {

// Idle connections kept per store file: a pass uses one for its store object and one for the file
// hashes; each may cache the whole file.
constexpr std::size_t kIdleConnectionsKept = 2;

}  // namespace

ManagedObjectContext::~ManagedObjectContext() {
  statements_.reset();
  if (!openState_) return;
  std::lock_guard lock(openState_->mutex);
  --openState_->openContexts;
  // Kept only outside any transaction, and never once the file was found damaged.
  if (database_ && openState_->keepConnections && !openState_->damageSeen &&
      sqlite3_get_autocommit(database_->getHandle()) != 0 &&
      openState_->idleConnections.size() < kIdleConnectionsKept) {
    openState_->idleConnections.push_back(std::move(database_));
  }
  database_.reset();
}

void ManagedObjectContext::noteFailure(const std::exception& error) noexcept {
  if (!openState_ || !isDamagedStoreError(error)) return;
  std::lock_guard lock(openState_->mutex);
  openState_->damageSeen = true;
}

SQLite::Database& ManagedObjectContext::database() {
  if (!database_) throw StoreUnavailableError(unavailableReason_);
  return *database_;
}

StatementCache& ManagedObjectContext::statements() {
  if (!statements_) statements_ = std::make_unique<StatementCache>(database());
  return *statements_;
}

ManagedObjectId ManagedObjectContext::resolved(const ManagedObjectId& id) const {
  if (!id.isTemporary()) return id;
  const auto found = savedKeys_.find(id.rowId);
  return found == savedKeys_.end() ? id : ManagedObjectId{id.entityName, found->second};
}

void ManagedObjectContext::save() {
  if (pending_.empty()) return;
  auto& connection = database();
  auto& kept = statements();
  // IMMEDIATE takes the write lock at once (waiting up to the busy timeout), so no write inside the
  // transaction can fail on a snapshot that another connection's commit made stale.
  kept.statement("BEGIN IMMEDIATE")->exec();
  try {
    const auto keys = pending_.writeTo(kept);
    kept.statement("COMMIT")->exec();
    // Only committed keys are handed out: a key from a rolled-back insert would be given again.
    for (const auto& [temporaryId, key] : keys) savedKeys_[temporaryId.rowId] = key;
  } catch (...) {
    // SQLite may have rolled back already (a full disk, an I/O error); the changes are still here.
    if (sqlite3_get_autocommit(connection.getHandle()) == 0) {
      sqlite3_exec(connection.getHandle(), "ROLLBACK", nullptr, nullptr, nullptr);
    }
    throw;
  }
  pending_.clear();
}

}  // namespace tessary::store
