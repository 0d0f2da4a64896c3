// The store against a real Secret Service: the throwaway gnome-keyring that scripts/test starts on
// a private session bus.
#include "platform/secret_store/secret_service_credentials_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/secret_store/secret_store_error.h"
#include "tests/platform/secret_store/keyring_items.h"

namespace tessary::platform::secret_store {
namespace {

using ::testing::Contains;
using ::testing::Pair;
using namespace std::chrono_literals;

Credentials fullRecord() {
  return {"access.token.one", "Bearer", std::chrono::sys_seconds(1'900'000'000s),
          "refresh-token-one", "id.token.one",
          "manage:assets manage:projects manage:profile offline_access"};
}

Credentials bareRecord() {
  return {"access.token.two", "Bearer", std::chrono::sys_seconds(1'700'000'000s),
          std::nullopt, std::nullopt, std::nullopt};
}

class SecretServiceCredentialsStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only ever against the throwaway keyring: a desktop session's own keyring would show unlock
    // prompts, and its items are none of a test's business.
    if (std::getenv("TESSARY_TEST_KEYRING") == nullptr)
      GTEST_SKIP() << "needs the test keyring session that scripts/test starts";
  }
  void TearDown() override {
    for (const auto& service : services_) {
      try {
        SecretServiceCredentialsStore(service).remove();
      } catch (const SecretStoreError&) {
      }
    }
  }

  // A service name of this test's own: ctest runs tests in parallel against one keyring.
  std::string uniqueService(const std::string& suffix = "") {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    services_.push_back(std::string("com.lumarin.sync.test.") + test->name() + "." +
                        std::to_string(::getpid()) + suffix);
    return services_.back();
  }

 private:
  std::vector<std::string> services_;
};

TEST_F(SecretServiceCredentialsStoreTest, StoresLoadsAndDeletesOneItem) {
  const std::string service = uniqueService();
  SecretServiceCredentialsStore store(service);
  EXPECT_EQ(store.load(), std::nullopt);
  EXPECT_FALSE(store.remove());

  store.store(fullRecord());
  EXPECT_EQ(store.load(), fullRecord());
  const auto items = test::keyringItemsOf(service);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_THAT(items[0].attributes, Contains(Pair("service", service)));
  EXPECT_THAT(items[0].attributes, Contains(Pair("key", "credentials")));
  // The default collection is the persistent one, unlike the session collection.
  EXPECT_TRUE(items[0].inDefaultCollection);

  EXPECT_TRUE(store.remove());
  EXPECT_EQ(store.load(), std::nullopt);
  EXPECT_TRUE(test::keyringItemsOf(service).empty());
  EXPECT_FALSE(store.remove());
}

TEST_F(SecretServiceCredentialsStoreTest, StoringAgainReplacesTheRecord) {
  const std::string service = uniqueService();
  SecretServiceCredentialsStore store(service);
  store.store(fullRecord());
  store.store(bareRecord());
  EXPECT_EQ(store.load(), bareRecord());
  EXPECT_EQ(test::keyringItemsOf(service).size(), 1u);

  // A renewal stores a record with a new access token over the one signed in with.
  Credentials renewed = fullRecord();
  renewed.accessToken = "access.token.renewed";
  renewed.expiresAt += 3600s;
  store.store(renewed);
  EXPECT_EQ(store.load(), renewed);
  EXPECT_EQ(test::keyringItemsOf(service).size(), 1u);
}

TEST_F(SecretServiceCredentialsStoreTest, ASecondInstanceReadsWhatTheFirstStored) {
  const std::string service = uniqueService();
  SecretServiceCredentialsStore(service).store(fullRecord());
  SecretServiceCredentialsStore later(service);
  EXPECT_EQ(later.load(), fullRecord());
  EXPECT_TRUE(later.remove());
}

TEST_F(SecretServiceCredentialsStoreTest, TellsWhetherRenewalIsPossible) {
  const std::string service = uniqueService();
  SecretServiceCredentialsStore store(service);
  EXPECT_FALSE(store.hasRefreshToken()) << "nothing stored";

  Credentials emptyRefreshToken = fullRecord();
  emptyRefreshToken.refreshToken = "";
  const struct {
    const char* name;
    Credentials record;
    bool renewable;
  } cases[] = {
      {"with a refresh token", fullRecord(), true},
      {"without a refresh token", bareRecord(), false},
      {"with an empty refresh token", emptyRefreshToken, false},
  };
  for (const auto& expected : cases) {
    SCOPED_TRACE(expected.name);
    store.store(expected.record);
    EXPECT_EQ(store.hasRefreshToken(), expected.renewable);
  }
}

TEST_F(SecretServiceCredentialsStoreTest, ServicesKeepTheirOwnRecords) {
  SecretServiceCredentialsStore first(uniqueService(".first"));
  SecretServiceCredentialsStore second(uniqueService(".second"));
  first.store(fullRecord());
  EXPECT_EQ(second.load(), std::nullopt);
  second.store(bareRecord());
  EXPECT_TRUE(first.remove());
  EXPECT_EQ(first.load(), std::nullopt);
  EXPECT_EQ(second.load(), bareRecord());
}

TEST_F(SecretServiceCredentialsStoreTest, AnUnreadableRecordFailsWithoutQuotingIt) {
  const std::string service = uniqueService();
  const std::string secret = "rt-9f2c41-not-json";
  test::putRawSecret(service, secret);
  SecretServiceCredentialsStore store(service);
  try {
    store.load();
    FAIL() << "no error";
  } catch (const SecretStoreError& error) {
    EXPECT_EQ(std::string(error.what()).find(secret), std::string::npos) << error.what();
  }
  EXPECT_THROW(store.hasRefreshToken(), SecretStoreError);

  // A new sign-in writes over it.
  store.store(fullRecord());
  EXPECT_EQ(store.load(), fullRecord());
}

TEST_F(SecretServiceCredentialsStoreTest, ThreadsSeeWholeRecords) {
  const std::string service = uniqueService();
  SecretServiceCredentialsStore store(service);
  store.store(fullRecord());
  std::vector<std::thread> threads;
  std::atomic<int> torn = 0;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        try {
          store.store(t % 2 == 0 ? fullRecord() : bareRecord());
          const auto loaded = store.load();
          if (loaded != fullRecord() && loaded != bareRecord()) ++torn;
        } catch (const SecretStoreError&) {
          ++torn;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(torn, 0);
  EXPECT_EQ(test::keyringItemsOf(service).size(), 1u);
}

}  // namespace
}  // namespace tessary::platform::secret_store
