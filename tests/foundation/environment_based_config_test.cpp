/*
 * Checks that EnvironmentBasedConfig::current() holds the build-time values with the billing page
 * parsed as a URL, that every thread gets one shared instance, and that appVersion() matches the
 * build setting.
 */
#include "foundation/environment_based_config.h"

#include <gtest/gtest.h>

#include <future>
#include <vector>

#include "foundation/app_version.h"
#include "foundation/build_settings.h"

namespace tessary {
namespace {

TEST(EnvironmentBasedConfigTest, IsTheConfiguredValuesWithTheBillingPageParsed) {
  const auto& config = EnvironmentBasedConfig::current();
  EXPECT_EQ(config.apiBaseUrl, build::kApiBaseUrl);
  EXPECT_EQ(config.apiVersion, "v0.1");
  // Only the lengths of the client id and the token are checked, so their values are not pinned
  // here.
  EXPECT_EQ(config.auth0ClientId.size(), 32u);
  EXPECT_EQ(config.mixpanelToken.size(), 32u);
  EXPECT_TRUE(config.auth0UserIdClaim.ends_with("/claims/int_user_id"));
  EXPECT_EQ(config.planSelectionUrl.text(), build::kPlanSelectionUrl);
  EXPECT_FALSE(config.planSelectionUrl.host().empty());
  EXPECT_TRUE(config.planSelectionUrl.text().ends_with("/app/settings/billing"));
}

TEST(EnvironmentBasedConfigTest, EveryThreadGetsTheOneInstance) {
  // Eight threads call current() at the same time, and each must see the address that the test
  // thread's own call gives.
  std::vector<std::future<const EnvironmentBasedConfig*>> readers;
  for (int i = 0; i < 8; ++i)
    readers.push_back(std::async(std::launch::async, [] { return &EnvironmentBasedConfig::current(); }));
  for (auto& reader : readers) EXPECT_EQ(reader.get(), &EnvironmentBasedConfig::current());
}

TEST(AppVersionTest, IsTheProjectVersion) {
  EXPECT_EQ(appVersion(), build::kAppVersion);
  EXPECT_FALSE(appVersion().empty());
}

}  // namespace
}  // namespace tessary
