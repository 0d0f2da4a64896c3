#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>

#include "accounts/authentication_client.h"
#include "foundation/clock.h"
#include "platform/secret_store/credentials_store.h"

namespace tessary::identity {

// The one stored credentials record: hands out credentials valid for long enough, renewing them
// through the refresh token and storing the renewed record. Safe to use from several threads.
class CredentialsManager {
 public:
  using Credentials = platform::secret_store::Credentials;

  // All three must outlive the manager.
  CredentialsManager(platform::secret_store::CredentialsStore& store, const AuthenticationClient& client,
                     Clock& clock);

  // Whether renewal is possible: a stored record with a refresh token. A store that cannot be read
  // holds nothing usable, so it counts as none.
  bool canRenew();

  // The stored credentials when they stay valid for more than `minTtl`; else renewed ones, which are
  // stored before they are returned. Callers that need a renewal while one is under way wait for it
  // and share its outcome, so concurrent callers cause one request. Throws
  // CredentialsManagerError, the token endpoint's errors, and the store's SecretStoreError.
  Credentials credentials(std::chrono::seconds minTtl);

  // Stores the record in place of any other; false when the store refused.
  bool store(const Credentials& credentials);

  // Deletes the stored record: true when one was deleted, false when none was stored. Throws the
  // store's SecretStoreError when it could not delete.
  bool clear();

 private:
  // One renewal that concurrent callers share.
  struct Renewal {
    bool done = false;
    std::optional<Credentials> renewed;
    std::exception_ptr error;
  };

  bool isValid(const Credentials& credentials, std::chrono::seconds minTtl) const;
  Credentials renewAndStore(const Credentials& stored);
  Credentials outcome(const Renewal& renewal, std::chrono::seconds minTtl) const;

  platform::secret_store::CredentialsStore& store_;
  const AuthenticationClient& client_;
  Clock& clock_;

  std::mutex mutex_;
  std::condition_variable renewalEnded_;
  std::shared_ptr<Renewal> renewal_;
  // Counts finished renewals, so a caller can tell that what it loaded may be outdated.
  std::uint64_t renewalsFinished_ = 0;
};

}  // namespace tessary::identity
