#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "accounts/authentication_client.h"
#include "foundation/clock.h"
#include "platform/secret_store/credentials_store.h"
#include "platform/secret_store/secret_store_error.h"

namespace tessary::identity {

// The one stored credentials record: hands out credentials valid for long enough, renewing them
// through the refresh token and storing the renewed record. Safe to use from several threads.
//
// A renewed record that the store refuses is kept in memory and used in place of the stored one,
// which it supersedes: the identity provider may have replaced the refresh token, so the stored
// one may no longer work. The next renewal stores its own record, and any successful store() or
// clear() drops the one in memory, so it never outlives a record the store took after it.
class CredentialsManager {
 public:
  using Credentials = platform::secret_store::Credentials;
  // Throws to refuse a renewed record (`renewed`) of the record it renews (`renewing`).
  using RenewalCheck = std::function<void(const Credentials& renewing, const Credentials& renewed)>;

  // The first three must outlive the manager. A renewal that `check` refuses is neither stored nor
  // handed out: the renewal fails with the check's error.
  CredentialsManager(platform::secret_store::CredentialsStore& store, const AuthenticationClient& client,
                     Clock& clock, RenewalCheck check = {});

  // Whether renewal is possible: a current record with a refresh token. A store that cannot be read
  // holds nothing usable, so it counts as none.
  bool canRenew();

  // The current credentials when they stay valid for more than `minTtl`; else renewed ones, which are
  // stored before they are returned. A renewed record that cannot be stored is returned all the same,
  // with a warning. Callers that need a renewal while one is under way wait for it and share its
  // outcome, so concurrent callers cause one request. Throws CredentialsManagerError, the token
  // endpoint's errors, and the store's SecretStoreError when it cannot be read.
  Credentials credentials(std::chrono::seconds minTtl);

  // Credentials in place of a record whose access token the service refused: while the current
  // record still holds `rejectedAccessToken`, renewed ones, however long it would stay valid; once
  // it holds another token, those credentials as credentials(minTtl) gives them. Callers that find
  // the refused token while a renewal runs wait for it and share its outcome, so callers that were
  // all refused the same token cause one request. Throws as credentials() does.
  Credentials credentialsReplacing(const std::string& rejectedAccessToken, std::chrono::seconds minTtl);

  // Stores the record in place of any other; false when the store refused.
  bool store(const Credentials& credentials);
  // store() that says why the store refused: its error; nothing when the record was stored.
  std::optional<platform::secret_store::SecretStoreError> storeTellingWhyNot(const Credentials& credentials);

  // Deletes the stored record and forgets one kept in memory: true when one was deleted, false when
  // none was stored. False too when no Secret Service is there and this manager never stored or read
  // a record: there is nothing it could have kept. Throws the store's SecretStoreError when it could
  // not delete.
  bool clear();

 private:
  // One renewal that concurrent callers share.
  struct Renewal {
    bool done = false;
    std::optional<Credentials> renewed;
    std::exception_ptr error;
  };

  bool isValid(const Credentials& credentials, std::chrono::seconds minTtl) const;
  // The current record unless `needsRenewal` says it must be renewed; then the renewed one, from a
  // renewal of its own or one already under way.
  Credentials obtain(std::chrono::seconds minTtl, const std::function<bool(const Credentials&)>& needsRenewal);
  // The record kept in memory when there is one, else the stored one.
  std::optional<Credentials> current();
  Credentials renew(const Credentials& current) const;
  // Whether the store took the record; a refusal is logged.
  bool tryToStore(const Credentials& renewed);
  Credentials outcome(const Renewal& renewal, std::chrono::seconds minTtl) const;

  platform::secret_store::CredentialsStore& store_;
  const AuthenticationClient& client_;
  Clock& clock_;
  const RenewalCheck check_;

  std::mutex mutex_;
  std::condition_variable renewalEnded_;
  std::shared_ptr<Renewal> renewal_;
  // Counts finished renewals, so a caller can tell that what it loaded may be outdated.
  std::uint64_t renewalsFinished_ = 0;
  // A renewed record the store refused; newer than the stored one.
  std::optional<Credentials> unstored_;
  // The store took a record from this manager, or gave it one, since it was last emptied.
  bool storeMayHoldRecord_ = false;
};

}  // namespace tessary::identity
