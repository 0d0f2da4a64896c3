#include <gtest/gtest.h>

#include "api/decoder.h"
#include "api/me.h"
#include "api/support.h"

namespace tessary::Api {
namespace {

using Users::Models::Counters;
using Users::Models::Feature;
using Users::Models::Me;

TEST(MeModelTest, TheEmailIsOptionalAndTheFeaturesRequired) {
  const auto me = decoder().decode<Me>(
      R"({"userId": "u1", "displayName": "Ada", "enabledFeatures": [null, {"name": "asset_storage", "limit": 10}]})");
  EXPECT_EQ(me.userId, "u1");
  EXPECT_EQ(me.displayName, "Ada");
  EXPECT_FALSE(me.email.has_value());
  ASSERT_EQ(me.enabledFeatures.size(), 1u);
  EXPECT_EQ(me.enabledFeatures[0], (Feature{"asset_storage", 10}));
  EXPECT_EQ(decoder().decode<Me>(R"({"userId": "u1", "displayName": "Ada", "email": "a@b.c", "enabledFeatures": []})")
                .email,
            "a@b.c");
  EXPECT_FALSE(
      decoder().decode<Me>(R"({"userId": "u1", "displayName": "Ada", "email": null, "enabledFeatures": []})").email);
  for (const char* body : {R"({"userId": "u1", "displayName": "Ada"})", R"({"displayName": "Ada", "enabledFeatures": []})",
                           R"({"userId": "u1", "displayName": "Ada", "enabledFeatures": [{"limit": 1}]})"}) {
    SCOPED_TRACE(body);
    EXPECT_THROW(decoder().decode<Me>(body), nlohmann::json::exception);
  }
}

TEST(MeModelTest, TheStorageLimitIsTheFirstAssetStorageFeatures) {
  struct Case {
    const char* name;
    std::vector<Feature> features;
    std::optional<std::int64_t> limit;
  };
  const Case cases[] = {
      {"two, first counts", {{"asset_storage", 50}, {"asset_storage", 100}}, 50},
      {"first without limit", {{"asset_storage", std::nullopt}, {"asset_storage", 100}}, std::nullopt},
      {"after another feature", {{"seats", 3}, {"asset_storage", 7}}, 7},
      {"other case only", {{"Asset_Storage", 5}}, std::nullopt},
      {"none", {}, std::nullopt},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    Me me;
    me.enabledFeatures = testCase.features;
    EXPECT_EQ(me.assetStorageLimit(), testCase.limit);
  }
}

TEST(MeModelTest, AbsentValuesAreLeftOutWhenWritten) {
  Me me{"u1", "Ada", std::nullopt, {{"asset_storage", std::nullopt}}};
  const nlohmann::json written = me;
  EXPECT_FALSE(written.contains("email"));
  EXPECT_FALSE(written.at("enabledFeatures").at(0).contains("limit"));
  EXPECT_EQ(written.get<Me>(), me);
}

TEST(CountersModelTest, ReadsTheStorageInUse) {
  EXPECT_EQ(decoder().decode<Counters>(R"({"totalStorageInKb": 1234})").totalStorageInKb, 1234);
  EXPECT_EQ(decoder().decode<Counters>(R"({"totalStorageInKb": 9007199254740993})").totalStorageInKb,
            9007199254740993);
  for (const char* body : {"{}", R"({"totalStorageInKb": "1"})", R"({"totalStorageInKb": 1e30})"})
    EXPECT_THROW(decoder().decode<Counters>(body), nlohmann::json::exception) << body;
}

TEST(SupportModelTest, TheLatestVersionIsOptional) {
  using NativeSupport::Models::Support;
  const auto support = decoder().decode<Support>(R"({"version": {"oldestSupported": "1.2.0"}})");
  EXPECT_EQ(support.version.oldestSupported, "1.2.0");
  EXPECT_FALSE(support.version.latestReleased.has_value());
  EXPECT_EQ(decoder().decode<Support>(R"({"version": {"oldestSupported": "1.2.0", "latestReleased": "1.4.1"}})")
                .version.latestReleased,
            "1.4.1");
  for (const char* body : {R"({"version": {"latestReleased": "1.4.1"}})", "{}"})
    EXPECT_THROW(decoder().decode<Support>(body), nlohmann::json::exception) << body;
}

}  // namespace
}  // namespace tessary::Api
