#include "accounts/credentials_manager.h"

#include "accounts/credentials_manager_error.h"
#include "platform/secret_store/secret_store_error.h"

namespace tessary::identity {

CredentialsManager::CredentialsManager(platform::secret_store::CredentialsStore& store,
                                       const AuthenticationClient& client, Clock& clock)
    : store_(store), client_(client), clock_(clock) {}

bool CredentialsManager::canRenew() {
  try {
    return store_.hasRefreshToken();
  } catch (const platform::secret_store::SecretStoreError&) {
    return false;
  }
}

CredentialsManager::Credentials CredentialsManager::credentials(std::chrono::seconds minTtl) {
  for (;;) {
    std::uint64_t seenRenewals = 0;
    {
      std::unique_lock lock(mutex_);
      if (auto running = renewal_) {
        renewalEnded_.wait(lock, [&] { return running->done; });
        return outcome(*running, minTtl);
      }
      seenRenewals = renewalsFinished_;
    }

    // Read without the lock: the Secret Service may take its time.
    const auto stored = store_.load();
    if (!stored) throw CredentialsManagerError(CredentialsManagerError::Case::noCredentials);
    if (isValid(*stored, minTtl)) return *stored;
    if (!stored->refreshToken || stored->refreshToken->empty()) {
      throw CredentialsManagerError(CredentialsManagerError::Case::noRefreshToken);
    }

    std::shared_ptr<Renewal> mine;
    {
      std::unique_lock lock(mutex_);
      if (auto running = renewal_) {
        renewalEnded_.wait(lock, [&] { return running->done; });
        return outcome(*running, minTtl);
      }
      // A renewal ended since the record was read: the stored one may be fresh now.
      if (renewalsFinished_ != seenRenewals) continue;
      mine = renewal_ = std::make_shared<Renewal>();
    }

    std::optional<Credentials> renewed;
    std::exception_ptr error;
    try {
      renewed = renewAndStore(*stored);
    } catch (...) {
      error = std::current_exception();
    }
    {
      std::lock_guard lock(mutex_);
      mine->renewed = std::move(renewed);
      mine->error = error;
      mine->done = true;
      renewal_.reset();
      ++renewalsFinished_;
    }
    renewalEnded_.notify_all();
    return outcome(*mine, minTtl);
  }
}

bool CredentialsManager::store(const Credentials& credentials) {
  try {
    store_.store(credentials);
    return true;
  } catch (const platform::secret_store::SecretStoreError&) {
    return false;
  }
}

bool CredentialsManager::clear() { return store_.remove(); }

bool CredentialsManager::isValid(const Credentials& credentials, std::chrono::seconds minTtl) const {
  return credentials.expiresAt > clock_.now() + minTtl;
}

CredentialsManager::Credentials CredentialsManager::renewAndStore(const Credentials& stored) {
  Credentials renewed = client_.renew(*stored.refreshToken);
  // The provider leaves out what it did not replace; the record keeps those parts.
  if (!renewed.refreshToken) renewed.refreshToken = stored.refreshToken;
  if (!renewed.idToken) renewed.idToken = stored.idToken;
  if (!renewed.scope) renewed.scope = stored.scope;
  store_.store(renewed);
  return renewed;
}

CredentialsManager::Credentials CredentialsManager::outcome(const Renewal& renewal,
                                                            std::chrono::seconds minTtl) const {
  if (renewal.error) std::rethrow_exception(renewal.error);
  if (!isValid(*renewal.renewed, minTtl)) {
    throw CredentialsManagerError(CredentialsManagerError::Case::largeMinTtl);
  }
  return *renewal.renewed;
}

}  // namespace tessary::identity
