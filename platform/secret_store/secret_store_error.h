#pragma once

#include <stdexcept>

namespace tessary::platform::secret_store {

// The stored credentials could not be written, read or deleted: no Secret Service is reachable, it
// refused, or the stored record cannot be read. Its text never quotes a stored secret.
class SecretStoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace tessary::platform::secret_store
