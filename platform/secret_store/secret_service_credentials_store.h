#pragma once

#include <mutex>
#include <string>

#include "platform/secret_store/credentials_store.h"

namespace tessary::platform::secret_store {

// Keeps the record as one item of the Secret Service (gnome-keyring, KWallet, ...) in its default
// collection, found by the attributes service = the given service name and key = "credentials".
// The record is the item's secret, as JSON. Calls go over D-Bus on the caller's thread; the
// service may show an unlock prompt first. Safe to use from several threads.
class SecretServiceCredentialsStore final : public CredentialsStore {
 public:
  static constexpr const char* kKey = "credentials";

  // `service` is the app's bundle identifier; tests give a name of their own.
  explicit SecretServiceCredentialsStore(std::string service);

  void store(const Credentials& credentials) override;
  std::optional<Credentials> load() override;
  bool remove() override;

  const std::string& service() const { return service_; }

 private:
  const std::string service_;
  // Keeps one caller's store and another's delete from interleaving.
  std::mutex mutex_;
};

}  // namespace tessary::platform::secret_store
