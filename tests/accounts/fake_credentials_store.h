#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>

#include "platform/secret_store/credentials_store.h"
#include "platform/secret_store/secret_store_error.h"

namespace tessary::test {

// Keeps the record in memory; each operation can be made to fail as an unreachable Secret Service
// would, writes alone as a keychain that refuses them. One load can be held after it has read the
// record, so that a test decides when its caller goes on.
class FakeCredentialsStore final : public platform::secret_store::CredentialsStore {
 public:
  using Credentials = platform::secret_store::Credentials;
  using Cause = platform::secret_store::SecretStoreError::Cause;

  void store(const Credentials& credentials) override {
    std::lock_guard lock(mutex_);
    if (failing_ || writesFailing_) throw platform::secret_store::SecretStoreError("no Secret Service", cause_);
    record_ = credentials;
  }
  std::optional<Credentials> load() override {
    std::unique_lock lock(mutex_);
    ++loads_;
    if (failing_) throw platform::secret_store::SecretStoreError("no Secret Service", cause_);
    auto answer = record_;
    if (holdAt_ == loads_) {
      loadHeld_ = true;
      loadReleased_.wait(lock, [&] { return !holdAt_; });
      loadHeld_ = false;
    }
    return answer;
  }
  bool remove() override {
    std::lock_guard lock(mutex_);
    if (failing_) throw platform::secret_store::SecretStoreError("no Secret Service", cause_);
    const bool had = record_.has_value();
    record_.reset();
    return had;
  }

  void put(std::optional<Credentials> record) {
    std::lock_guard lock(mutex_);
    record_ = std::move(record);
  }
  std::optional<Credentials> record() const {
    std::lock_guard lock(mutex_);
    return record_;
  }
  // `cause`: what the failures say of themselves.
  void setFailing(bool failing, Cause cause = Cause::failed) {
    std::lock_guard lock(mutex_);
    failing_ = failing;
    cause_ = cause;
  }
  // Writes fail while reads and deletes still work.
  void setWritesFailing(bool failing) {
    std::lock_guard lock(mutex_);
    writesFailing_ = failing;
  }
  int loads() const {
    std::lock_guard lock(mutex_);
    return loads_;
  }

  // The `nth` load from now on (1: the next one) reads the record, then waits until releaseLoad().
  void holdLoad(int nth) {
    std::lock_guard lock(mutex_);
    holdAt_ = loads_ + nth;
  }
  // Whether the held load has read the record and waits.
  bool loadIsHeld() const {
    std::lock_guard lock(mutex_);
    return loadHeld_;
  }
  // Lets the held load go on, or keeps one that has not come yet from waiting.
  void releaseLoad() {
    {
      std::lock_guard lock(mutex_);
      holdAt_.reset();
    }
    loadReleased_.notify_all();
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable loadReleased_;
  std::optional<Credentials> record_;
  bool failing_ = false;
  Cause cause_ = Cause::failed;
  bool writesFailing_ = false;
  int loads_ = 0;
  std::optional<int> holdAt_;
  bool loadHeld_ = false;
};

}  // namespace tessary::test
