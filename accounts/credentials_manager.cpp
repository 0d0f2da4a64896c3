#include "accounts/credentials_manager.h"

#include "accounts/credentials_manager_error.h"

#include <utility>
#include "foundation/error_description.h"
#include "foundation/log.h"
#include "platform/secret_store/secret_store_error.h"

namespace tessary::identity {

CredentialsManager::CredentialsManager(platform::secret_store::CredentialsStore& store,
                                       const AuthenticationClient& client, Clock& clock, RenewalCheck check)
    : store_(store), client_(client), clock_(clock), check_(std::move(check)) {}

bool CredentialsManager::canRenew() {
  try {
    const auto record = current();
    return record && record->refreshToken && !record->refreshToken->empty();
  } catch (const platform::secret_store::SecretStoreError&) {
    return false;
  }
}

CredentialsManager::Credentials CredentialsManager::credentials(std::chrono::seconds minTtl) {
  return obtain(minTtl, [&](const Credentials& record) { return !isValid(record, minTtl); });
}

CredentialsManager::Credentials CredentialsManager::credentialsReplacing(const std::string& rejectedAccessToken,
                                                                         std::chrono::seconds minTtl) {
  return obtain(minTtl, [&](const Credentials& record) {
    return record.accessToken == rejectedAccessToken || !isValid(record, minTtl);
  });
}

CredentialsManager::Credentials CredentialsManager::obtain(
    std::chrono::seconds minTtl, const std::function<bool(const Credentials&)>& needsRenewal) {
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

    const auto record = current();
    if (!record) throw CredentialsManagerError(CredentialsManagerError::Case::noCredentials);
    if (!needsRenewal(*record)) return *record;
    if (!record->refreshToken || record->refreshToken->empty()) {
      throw CredentialsManagerError(CredentialsManagerError::Case::noRefreshToken);
    }

    std::shared_ptr<Renewal> mine;
    {
      std::unique_lock lock(mutex_);
      if (auto running = renewal_) {
        renewalEnded_.wait(lock, [&] { return running->done; });
        return outcome(*running, minTtl);
      }
      // A renewal ended since the record was read: the current one may be fresh now, and the
      // refresh token read may have been replaced.
      if (renewalsFinished_ != seenRenewals) continue;
      mine = renewal_ = std::make_shared<Renewal>();
    }

    std::optional<Credentials> renewed;
    bool stored = false;
    std::exception_ptr error;
    try {
      Credentials candidate = renew(*record);
      // Refused before it is stored or kept: it must never stand in for the record it renews.
      if (check_) check_(*record, candidate);
      renewed = std::move(candidate);
      stored = tryToStore(*renewed);
    } catch (...) {
      error = std::current_exception();
    }
    {
      std::lock_guard lock(mutex_);
      if (renewed) {
        if (stored) {
          unstored_.reset();
        } else {
          unstored_ = renewed;
        }
      }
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

bool CredentialsManager::store(const Credentials& credentials) { return !storeTellingWhyNot(credentials); }

std::optional<platform::secret_store::SecretStoreError> CredentialsManager::storeTellingWhyNot(
    const Credentials& credentials) {
  try {
    store_.store(credentials);
    std::lock_guard lock(mutex_);
    unstored_.reset();
    storeMayHoldRecord_ = true;
    return std::nullopt;
  } catch (const platform::secret_store::SecretStoreError& error) {
    return error;
  }
}

bool CredentialsManager::clear() {
  bool mayHoldRecord = false;
  {
    // Forgotten even when the store cannot delete: log out asked for no credentials to remain.
    std::lock_guard lock(mutex_);
    unstored_.reset();
    mayHoldRecord = storeMayHoldRecord_;
  }
  try {
    const bool removed = store_.remove();
    std::lock_guard lock(mutex_);
    storeMayHoldRecord_ = false;
    return removed;
  } catch (const platform::secret_store::SecretStoreError& error) {
    if (error.cause() != platform::secret_store::SecretStoreError::Cause::noSecretService || mayHoldRecord) throw;
    Log::authentication().info("No keyring service to delete the credentials from; none were kept in it",
                               LogContext(descriptionForLog(error)));
    return false;
  }
}

bool CredentialsManager::isValid(const Credentials& credentials, std::chrono::seconds minTtl) const {
  return credentials.expiresAt > clock_.now() + minTtl;
}

std::optional<CredentialsManager::Credentials> CredentialsManager::current() {
  {
    std::lock_guard lock(mutex_);
    if (unstored_) return unstored_;
  }
  // Read without the lock: the Secret Service may take its time.
  auto stored = store_.load();
  if (stored) {
    std::lock_guard lock(mutex_);
    storeMayHoldRecord_ = true;
  }
  return stored;
}

CredentialsManager::Credentials CredentialsManager::renew(const Credentials& current) const {
  Credentials renewed = client_.renew(*current.refreshToken);
  // The provider leaves out what it did not replace; the record keeps those parts.
  if (!renewed.refreshToken) renewed.refreshToken = current.refreshToken;
  if (!renewed.idToken) renewed.idToken = current.idToken;
  if (!renewed.scope) renewed.scope = current.scope;
  return renewed;
}

bool CredentialsManager::tryToStore(const Credentials& renewed) {
  try {
    store_.store(renewed);
    std::lock_guard lock(mutex_);
    storeMayHoldRecord_ = true;
    return true;
  } catch (const platform::secret_store::SecretStoreError& error) {
    // The renewed access is good: failing here would sign the user out over a keychain hiccup.
    Log::authentication().warning(
        "Could not store the renewed credentials in the keychain; they are kept in memory and "
        "stored again at the next renewal",
        LogContext(descriptionForLog(error)));
    return false;
  }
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
