// The store when no Secret Service can be reached: every operation fails with its own error. Its
// own executable, so the unreachable bus is set before anything in the process connects.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>
#include <string>

#include "platform/secret_store/secret_service_credentials_store.h"
#include "platform/secret_store/secret_store_error.h"

namespace tessary::platform::secret_store {
namespace {

class SecretServiceUnreachableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A bus address that leads nowhere (and, being set, is not autolaunched).
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tessary-test/bus", 1);
  }
};

TEST_F(SecretServiceUnreachableTest, EveryOperationFailsWithAClearError) {
  SecretServiceCredentialsStore store("com.lumarin.sync.test.unreachable");
  const Credentials record{"access", "Bearer", std::chrono::sys_seconds{}, "refresh", {}, {}};
  const struct {
    const char* name;
    std::function<void()> operation;
    const char* message;
  } cases[] = {
      {"store", [&] { store.store(record); },
       "could not store the credentials in the Secret Service: "},
      {"load", [&] { store.load(); }, "could not read the credentials from the Secret Service: "},
      {"remove", [&] { store.remove(); },
       "could not delete the credentials from the Secret Service: "},
      {"hasRefreshToken", [&] { store.hasRefreshToken(); },
       "could not read the credentials from the Secret Service: "},
  };
  for (const auto& expected : cases) {
    SCOPED_TRACE(expected.name);
    try {
      expected.operation();
      ADD_FAILURE() << "no error";
    } catch (const SecretStoreError& error) {
      const std::string text = error.what();
      EXPECT_EQ(text.rfind(expected.message, 0), 0u) << text;
      // The bus's own reason follows.
      EXPECT_GT(text.size(), std::string(expected.message).size()) << text;
      // Nothing can be kept: the app tells the user so, and has nothing to warn of at log out.
      EXPECT_EQ(error.cause(), SecretStoreError::Cause::noSecretService);
    }
  }
}

}  // namespace
}  // namespace tessary::platform::secret_store
