#pragma once

#include <stdexcept>
#include <string>

namespace tessary::platform::secret_store {

// The stored credentials could not be written, read or deleted: no Secret Service is reachable, it
// refused, or the stored record cannot be read. Its text never quotes a stored secret.
class SecretStoreError : public std::runtime_error {
 public:
  enum class Cause {
    // No Secret Service runs on the session bus, or there is no session bus: nothing can be kept.
    noSecretService,
    // The service refused or failed, or the record cannot be read.
    failed,
  };

  explicit SecretStoreError(const std::string& what, Cause cause = Cause::failed)
      : std::runtime_error(what), cause_(cause) {}

  Cause cause() const { return cause_; }

 private:
  Cause cause_;
};

}  // namespace tessary::platform::secret_store
