#pragma once

#include <memory>
#include <string>

#include "store/persistent_container.h"
#include "sync/pass/store_object_factory.h"

namespace tessary {

// Makes each pass's store object over a persistent container: the process's shared one, or one a
// test hands in.
class CoreDataFactory final : public StoreObjectFactory {
 public:
  CoreDataFactory() = default;
  // `container` must outlive the factory.
  explicit CoreDataFactory(store::PersistentContainer& container) : container_(&container) {}

  std::shared_ptr<store::CoreData> makeStoreObject(const std::string& userId) override;

 private:
  store::PersistentContainer* container_ = nullptr;
};

}  // namespace tessary
