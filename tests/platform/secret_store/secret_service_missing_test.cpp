// The store on a session bus where nobody provides the Secret Service (a desktop without a keyring):
// every operation fails, and says that no Secret Service is there. Run on such a bus of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "platform/secret_store/secret_service_credentials_store.h"
#include "platform/secret_store/secret_store_error.h"

namespace tessary::platform::secret_store {
namespace {

TEST(SecretServiceMissingTest, EveryOperationSaysThatNoSecretServiceIsThere) {
  SecretServiceCredentialsStore store("com.lumarin.sync.test.missing");
  const Credentials record{"access", "Bearer", std::chrono::sys_seconds{}, "refresh", {}, {}};
  const struct {
    const char* name;
    std::function<void()> operation;
  } cases[] = {
      {"store", [&] { store.store(record); }},
      {"load", [&] { store.load(); }},
      {"remove", [&] { store.remove(); }},
  };
  for (const auto& expected : cases) {
    SCOPED_TRACE(expected.name);
    try {
      expected.operation();
      ADD_FAILURE() << "no error";
    } catch (const SecretStoreError& error) {
      EXPECT_EQ(error.cause(), SecretStoreError::Cause::noSecretService) << error.what();
      EXPECT_NE(std::string(error.what()).find("org.freedesktop.secrets"), std::string::npos) << error.what();
    }
  }
}

}  // namespace
}  // namespace tessary::platform::secret_store
