#include "store/persistent_container.h"

#include <SQLiteCpp/Database.h>
#include <sqlite3.h>

#include "foundation/app_group_defaults.h"
#include "foundation/error_description.h"
#include "foundation/log.h"
#include "foundation/private_files.h"
#include "store/connection_settings.h"
#include "store/damaged_store.h"
#include "store/store_schema.h"

namespace tessary::store {

PersistentContainer::PersistentContainer(const std::filesystem::path& folder)
    : PersistentContainer(folder, Options{}) {}

PersistentContainer::PersistentContainer(const std::filesystem::path& folder, Options options)
    : storeFile_(folder / kStoreFileName), options_(std::move(options)), openState_(std::make_shared<OpenStoreState>()) {
  try {
    makePrivateFolder(folder);
  } catch (const std::exception& error) {
    loadError_ = descriptionForLog(error);
    Log::coreData().error("Could not load persistent store", *loadError_);
    return;
  }
  loadOrStartAfresh();
}

PersistentContainer::~PersistentContainer() {
  std::vector<std::unique_ptr<SQLite::Database>> closing;
  {
    std::lock_guard lock(openState_->mutex);
    openState_->keepConnections = false;
    closing.swap(openState_->idleConnections);
  }
}

void PersistentContainer::releaseKeptPageCaches() noexcept {
  // Under the lock, no context can take a kept connection while its cache is released.
  std::lock_guard lock(openState_->mutex);
  for (const auto& connection : openState_->idleConnections) ::sqlite3_db_release_memory(connection->getHandle());
}

bool PersistentContainer::isLoaded() const {
  std::lock_guard lock(openState_->mutex);
  return !loadError_;
}

void PersistentContainer::loadOrStartAfresh() {
  try {
    try {
      load();
    } catch (const std::exception& error) {
      if (!isDamagedStoreError(error)) throw;
      // The rows cannot be trusted or read: keep the file for inspection and start afresh. Detection
      // then pairs the folder with the server without any row, which never deletes anything.
      const auto setAside = setDamagedStoreAside(storeFile_);
      Log::coreData().warning("Store file is damaged; it was set aside and a new store was made",
                              {{"error", descriptionForLog(error)}, {"set aside as", setAside.filename().string()}});
      load();
      SQLite::Database database(storeFile_.string(), SQLite::OPEN_READWRITE,
                                static_cast<int>(options_.busyTimeout.count()));
      applyConnectionSettings(database);
      startKeysAfterEveryEarlierKey(database);
    }
    loadError_.reset();
  } catch (const std::exception& error) {
    loadError_ = descriptionForLog(error);
    Log::coreData().error("Could not load persistent store", *loadError_);
  }
}

void PersistentContainer::load() {
  // Before SQLite opens the file: the log and its index take the file's mode when SQLite makes them.
  // Those left by an earlier run are mended too.
  makePrivateFile(storeFile_);
  for (const char* suffix : {"-wal", "-shm"}) makeFilePrivateIfPresent(storeFile_.string() + suffix);
  SQLite::Database database(storeFile_.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE,
                            static_cast<int>(options_.busyTimeout.count()));
  checkStoreIntegrity(database);
  // Before anything is written, even the switch to WAL: a newer version's file stays as it is.
  checkStoreLayoutIsKnown(database);
  database.exec("PRAGMA journal_mode = WAL");
  applyConnectionSettings(database);
  prepareStoreSchema(database);
}

std::unique_ptr<ManagedObjectContext> PersistentContainer::newBackgroundContext() {
  std::optional<std::string> unavailable;
  std::unique_ptr<SQLite::Database> kept;
  {
    std::lock_guard lock(openState_->mutex);
    if (openState_->damageSeen && openState_->openContexts == 0) {
      openState_->damageSeen = false;
      // No kept connection may reach the file that is set aside.
      openState_->idleConnections.clear();
      loadOrStartAfresh();
    }
    if (loadError_) {
      unavailable = "The persistent store did not load: " + *loadError_;
    } else if (!openState_->idleConnections.empty()) {
      kept = std::move(openState_->idleConnections.back());
      openState_->idleConnections.pop_back();
    }
    // Counted before the lock goes, so no recovery can start while this context opens.
    ++openState_->openContexts;
  }
  const bool opened = !kept;
  auto context = std::make_unique<ManagedObjectContext>(storeFile_, std::move(unavailable), options_.busyTimeout,
                                                        openState_, std::move(kept));
  if (opened && !unavailable) {
    try {
      // Room for the pages of a large store, so that a later pass finds them cached; only pages
      // read take memory.
      context->database().exec("PRAGMA cache_size = -65536");
      if (options_.configureConnection) options_.configureConnection(context->database());
    } catch (const std::exception&) {
      // The connection itself failed to open; its uses report that.
    }
  }
  return context;
}

Container::Container(std::function<std::filesystem::path()> folder) : folder_(std::move(folder)) {}

PersistentContainer& Container::persistentContainer() {
  std::call_once(built_, [this] { persistentContainer_ = std::make_unique<PersistentContainer>(folder_()); });
  return *persistentContainer_;
}

Container& sharedContainer() {
  static Container container([] { return appGroupContainer(DefaultsRoots::fromEnvironment()); });
  return container;
}

}  // namespace tessary::store
