#pragma once

#include <optional>

#include "platform/secret_store/credentials.h"

namespace tessary::platform::secret_store {

// Where the one credentials record of the signed-in user is kept between runs. Every operation
// blocks its caller until the store answered, and throws SecretStoreError when it could not.
class CredentialsStore {
 public:
  virtual ~CredentialsStore() = default;

  // Replaces the stored record, if any, with this one.
  virtual void store(const Credentials& credentials) = 0;
  // The stored record; nothing when none is stored.
  virtual std::optional<Credentials> load() = 0;
  // Deletes the stored record: true when one was deleted, false when none was stored.
  virtual bool remove() = 0;

  // Whether renewal is possible: a record is stored and it holds a refresh token.
  bool hasRefreshToken();
};

}  // namespace tessary::platform::secret_store
