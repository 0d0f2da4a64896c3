#include "store/cd_read_only.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/log_capture.h"

namespace tessary::store {
namespace {

const ManagedObjectId kAssetId{"CDAsset", 5};

CDAssetReadOnly assetSnapshot(std::int64_t version, std::optional<std::string> assetId = std::nullopt,
                              std::optional<std::string> filePath = std::nullopt,
                              std::optional<std::string> projectId = std::nullopt) {
  CDAssetReadOnly snapshot;
  snapshot.managedObjectId = kAssetId;
  snapshot.apiCurrentVersion = version;
  snapshot.apiAssetId = std::move(assetId);
  snapshot.apiFilePath = std::move(filePath);
  snapshot.apiProjectId = std::move(projectId);
  return snapshot;
}

TEST(CDReadOnlyTest, AssetFromFetchResultNeedsItsIdAndVersionAndReadsOnlyTextAsText) {
  struct Case {
    const char* title;
    FetchResult fetchResult;
    std::optional<CDAssetReadOnly> expected;
  };
  const Case cases[] = {
      {"every key", {{{"objectId", kAssetId}, {"apiCurrentVersion", std::int64_t{3}}, {"apiAssetId", std::string("a1")},
                      {"apiFilePath", std::string("x.txt")}, {"apiProjectId", std::string("p1")},
                      {"apiOriginalFileURL", std::string("ignored")}}},
       assetSnapshot(3, "a1", "x.txt", "p1")},
      {"a text attribute holding a number", {{{"objectId", kAssetId}, {"apiCurrentVersion", std::int64_t{0}},
                                              {"apiAssetId", std::int64_t{42}}}},
       assetSnapshot(0)},
      {"no id", {{{"apiCurrentVersion", std::int64_t{0}}}}, std::nullopt},
      {"no version", {{{"objectId", kAssetId}}}, std::nullopt},
      {"a version that is no integer", {{{"objectId", kAssetId}, {"apiCurrentVersion", std::string("3")}}},
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(CDAssetReadOnly::fromFetchResult(c.fetchResult), c.expected);
  }
}

TEST(CDReadOnlyTest, UserInfoNeedsAllSixValues) {
  const auto now = std::chrono::system_clock::now();
  FetchResult complete{{{"objectId", ManagedObjectId{"CDUserInfo", 1}},
                        {"id", std::string("u")},
                        {"displayName", std::string("Ann")},
                        {"email", std::string("ann@example.com")},
                        {"lastLogin", now},
                        {"syncBookmark", std::vector<std::uint8_t>{1}},
                        {"lastKnownSyncPath", std::string("/p")}}};
  ASSERT_TRUE(CDUserInfoReadOnly::fromFetchResult(complete).has_value());
  for (const char* key : {"objectId", "id", "displayName", "email", "lastLogin", "syncBookmark", "lastKnownSyncPath"}) {
    auto incomplete = complete;
    incomplete.values.erase(key);
    EXPECT_EQ(CDUserInfoReadOnly::fromFetchResult(incomplete), std::nullopt) << key;
  }

  test::ScopedLogCapture capture;
  CDUserInfo row;
  row.objectId = {"CDUserInfo", 1};
  row.id = "u";
  row.displayName = "Ann";
  row.lastKnownSyncPath = "/p";
  row.lastLogin = now;
  row.syncBookmark = std::vector<std::uint8_t>{};
  EXPECT_EQ(CDUserInfoReadOnly::fromManagedObject(row), std::nullopt);
  EXPECT_THAT(capture.log().texts("core data"), testing::ElementsAre("[!] Could not create ReadOnly user info"));
  row.email = "ann@example.com";
  ASSERT_TRUE(CDUserInfoReadOnly::fromManagedObject(row).has_value());
  EXPECT_EQ(CDUserInfoReadOnly::fromManagedObject(row)->email, "ann@example.com");
}

}  // namespace
}  // namespace tessary::store
