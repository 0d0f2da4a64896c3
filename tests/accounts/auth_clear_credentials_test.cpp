/*
 * Checks that clearCredentials' future answers true when a record was deleted, false when none was
 * stored, and carries the store's error when deletion fails, and that the credentials manager's
 * store answers false rather than throwing when the store fails.
 */
#include <gtest/gtest.h>

#include "platform/secret_store/secret_store_error.h"
#include "tests/accounts/auth_harness.h"

namespace tessary::test {
namespace {

using namespace std::chrono_literals;

TEST(AuthClearCredentialsTest, TellsWhetherARecordWasDeletedOrWhyNot) {
  AuthHarness harness;
  harness.store.put(harness.record(3600s));

  auto deleted = harness.auth.clearCredentials();
  // The bounded wait turns a deletion that never ends into a failed check rather than a test that
  // hangs.
  ASSERT_EQ(deleted.wait_for(kGenerousTimeout), std::future_status::ready);
  EXPECT_TRUE(deleted.get());
  EXPECT_FALSE(harness.store.record().has_value());

  auto nothingStored = harness.auth.clearCredentials();
  ASSERT_EQ(nothingStored.wait_for(kGenerousTimeout), std::future_status::ready);
  EXPECT_FALSE(nothingStored.get());

  harness.store.put(harness.record(3600s));
  harness.store.setFailing(true);
  auto failed = harness.auth.clearCredentials();
  ASSERT_EQ(failed.wait_for(kGenerousTimeout), std::future_status::ready);
  EXPECT_THROW(failed.get(), platform::secret_store::SecretStoreError);
  // Failing is turned off again so that the check can read the record, which the failed deletion
  // left in place.
  harness.store.setFailing(false);
  EXPECT_TRUE(harness.store.record().has_value());
}

TEST(AuthClearCredentialsTest, TheCallerNeedNotWait) {
  AuthHarness harness;
  harness.store.put(harness.record(3600s));
  // Dropped at once; the deletion still happens.
  harness.auth.clearCredentials();
  harness.taskRunner.waitUntilIdle();
  EXPECT_FALSE(harness.store.record().has_value());
}

TEST(AuthCredentialsManagerTest, StoreAnswersWhetherTheRecordWasKept) {
  AuthHarness harness;
  const auto record = harness.record(3600s);
  EXPECT_TRUE(harness.auth.credentialsManager().store(record));
  EXPECT_EQ(harness.store.record(), record);
  EXPECT_TRUE(harness.auth.credentialsManager().canRenew());

  harness.store.setFailing(true);
  // A failed store keeps the earlier record, so the stored record is still the 3600s one, not the
  // 7200s one.
  EXPECT_FALSE(harness.auth.credentialsManager().store(harness.record(7200s)));
  harness.store.setFailing(false);
  EXPECT_EQ(harness.store.record(), record);
}

}  // namespace
}  // namespace tessary::test
