#pragma once

#include <memory>
#include <string>

namespace tessary::store {
class CoreData;
}

namespace tessary {

// Makes a store object for one user; every sync pass makes its own and releases it at its end.
class StoreObjectFactory {
 public:
  virtual ~StoreObjectFactory() = default;

  virtual std::shared_ptr<store::CoreData> makeStoreObject(const std::string& userId) = 0;
};

}  // namespace tessary
