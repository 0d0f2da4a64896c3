#include "platform/secret_store/secret_service_credentials_store.h"

#include <libsecret/secret.h>

#include <algorithm>
#include <memory>
#include <string_view>
#include <utility>

#include "platform/secret_store/credentials_json.h"
#include "platform/secret_store/secret_store_error.h"

namespace tessary::platform::secret_store {
namespace {

// Generic items matched by their attributes alone, so the entry is found whatever schema name
// another tool gave it.
const SecretSchema kSchema = {
    "org.freedesktop.Secret.Generic",
    SECRET_SCHEMA_DONT_MATCH_NAME,
    {
        {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"key", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

struct ErrorDeleter {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorHolder = std::unique_ptr<GError, ErrorDeleter>;

// The secret as the service handed it over, in memory that is wiped when it is freed.
struct SecretDeleter {
  void operator()(gchar* secret) const { secret_password_free(secret); }
};
using SecretHolder = std::unique_ptr<gchar, SecretDeleter>;

// Whether the error says that nobody provides the Secret Service on the session bus, or that there
// is no session bus to ask.
bool noSecretService(const GError* error) {
  if (error == nullptr) return false;
  if (error->domain == G_DBUS_ERROR) {
    return error->code == G_DBUS_ERROR_SERVICE_UNKNOWN || error->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER;
  }
  if (error->domain != G_IO_ERROR) return false;
  // The same kind of error comes from a call that timed out; only a bus that cannot be reached
  // means there is no service.
  GError* busError = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &busError);
  if (bus != nullptr) g_object_unref(bus);
  if (busError != nullptr) g_error_free(busError);
  return bus == nullptr;
}

[[noreturn]] void fail(const char* what, const ErrorHolder& error) {
  throw SecretStoreError(std::string(what) + ": " + (error ? error->message : "the Secret Service gave no reason"),
                         noSecretService(error.get()) ? SecretStoreError::Cause::noSecretService
                                                      : SecretStoreError::Cause::failed);
}

// Overwrites a secret's bytes before the string lets go of them.
void wipe(std::string& secret) {
  std::fill(secret.begin(), secret.end(), '\0');
  secret.clear();
}

}  // namespace

SecretServiceCredentialsStore::SecretServiceCredentialsStore(std::string service)
    : service_(std::move(service)) {}

void SecretServiceCredentialsStore::store(const Credentials& credentials) {
  std::string secret = credentialsToJson(credentials);
  const std::string label = "Tessary credentials (" + service_ + ")";
  GError* rawError = nullptr;
  bool stored;
  {
    std::lock_guard lock(mutex_);
    // Storing under the same attributes replaces the item instead of adding a second one.
    stored = secret_password_store_sync(&kSchema, SECRET_COLLECTION_DEFAULT, label.c_str(),
                                        secret.c_str(), nullptr, &rawError, "service",
                                        service_.c_str(), "key", kKey, nullptr);
  }
  wipe(secret);
  const ErrorHolder error(rawError);
  if (!stored || error) fail("could not store the credentials in the Secret Service", error);
}

std::optional<Credentials> SecretServiceCredentialsStore::load() {
  GError* rawError = nullptr;
  SecretHolder secret;
  {
    std::lock_guard lock(mutex_);
    secret.reset(secret_password_lookup_nonpageable_sync(&kSchema, nullptr, &rawError, "service",
                                                         service_.c_str(), "key", kKey, nullptr));
  }
  const ErrorHolder error(rawError);
  if (error) fail("could not read the credentials from the Secret Service", error);
  if (!secret) return std::nullopt;
  return credentialsFromJson(std::string_view(secret.get()));
}

bool SecretServiceCredentialsStore::remove() {
  GError* rawError = nullptr;
  bool removed;
  {
    std::lock_guard lock(mutex_);
    removed = secret_password_clear_sync(&kSchema, nullptr, &rawError, "service", service_.c_str(),
                                         "key", kKey, nullptr);
  }
  const ErrorHolder error(rawError);
  if (error) fail("could not delete the credentials from the Secret Service", error);
  return removed;
}

}  // namespace tessary::platform::secret_store
