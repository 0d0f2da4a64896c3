#include "sync/pass/core_data_factory.h"

#include "store/core_data.h"

namespace tessary {

std::shared_ptr<store::CoreData> CoreDataFactory::makeStoreObject(const std::string& userId) {
  if (container_) return std::make_shared<store::CoreData>(*container_, userId);
  return std::make_shared<store::CoreData>(userId);
}

}  // namespace tessary
