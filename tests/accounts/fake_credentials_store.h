#pragma once

#include <mutex>
#include <optional>

#include "platform/secret_store/credentials_store.h"
#include "platform/secret_store/secret_store_error.h"

namespace tessary::test {

// Keeps the record in memory; each operation can be made to fail as an unreachable Secret Service
// would.
class FakeCredentialsStore final : public platform::secret_store::CredentialsStore {
 public:
  using Credentials = platform::secret_store::Credentials;

  void store(const Credentials& credentials) override {
    std::lock_guard lock(mutex_);
    if (failing_) throw platform::secret_store::SecretStoreError("no Secret Service");
    record_ = credentials;
  }
  std::optional<Credentials> load() override {
    std::lock_guard lock(mutex_);
    ++loads_;
    if (failing_) throw platform::secret_store::SecretStoreError("no Secret Service");
    return record_;
  }
  bool remove() override {
    std::lock_guard lock(mutex_);
    if (failing_) throw platform::secret_store::SecretStoreError("no Secret Service");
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
  void setFailing(bool failing) {
    std::lock_guard lock(mutex_);
    failing_ = failing;
  }
  int loads() const {
    std::lock_guard lock(mutex_);
    return loads_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<Credentials> record_;
  bool failing_ = false;
  int loads_ = 0;
};

}  // namespace tessary::test
