#pragma once

#include <stdexcept>

namespace tessary {

// The store could not be read during detection. Taking an unreadable store for an empty one would
// make every synced item look new or deleted, so detection stops instead.
class StoreLoadError : public std::runtime_error {
 public:
  StoreLoadError() : std::runtime_error("The local store's rows could not be loaded") {}
};

}  // namespace tessary
