#include "store/persistent_container.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Transaction.h>

#include "foundation/app_group_defaults.h"
#include "foundation/error_description.h"
#include "foundation/log.h"
#include "store/entity_table.h"

namespace tessary::store {

PersistentContainer::PersistentContainer(const std::filesystem::path& folder) : storeFile_(folder / kStoreFileName) {
  try {
    std::filesystem::create_directories(folder);
    SQLite::Database database(storeFile_.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    database.exec("PRAGMA journal_mode = WAL");
    SQLite::Transaction transaction(database);
    database.exec(storeSchema());
    transaction.commit();
  } catch (const std::exception& error) {
    loadError_ = descriptionForLog(error);
    Log::coreData().error("Could not load persistent store", *loadError_);
  }
}

std::unique_ptr<ManagedObjectContext> PersistentContainer::newBackgroundContext() const {
  std::optional<std::string> unavailable;
  if (loadError_) unavailable = "The persistent store did not load: " + *loadError_;
  return std::make_unique<ManagedObjectContext>(storeFile_, std::move(unavailable));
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
