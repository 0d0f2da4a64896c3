#include "store/managed_object_id.h"

#include <atomic>

namespace tessary::store {

ManagedObjectId ManagedObjectId::temporary(std::string entityName) {
  // Unique across store objects, so a temporary id handed to another store object finds nothing.
  static std::atomic<std::int64_t> lastTemporaryRowId{0};
  return {std::move(entityName), lastTemporaryRowId.fetch_sub(1) - 1};
}

}  // namespace tessary::store
