#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "store/core_data.h"
#include "tests/store/store_fixture.h"

namespace tessary::store {
namespace {

class ConcurrentStoreTest : public test::StoreTest {};

TEST_F(ConcurrentStoreTest, TwoStoreObjectsOnTwoThreadsWritingAtOnceBothSucceed) {
  constexpr int kRowsEach = 40;
  std::latch start(2);
  auto writer = [&](std::string userId) {
    auto store = storeFor(userId);
    start.arrive_and_wait();
    for (int i = 0; i < kRowsEach; ++i) {
      const auto asset = store->createAsset([&](CDAsset& row) { row.apiFilePath = "file " + std::to_string(i); });
      store->updateAsset(asset, [](CDAsset& row) { row.syncStatus = "Synced"; });
      store->availableAssetName("file " + std::to_string(i), std::nullopt, std::nullopt);
      store->loadScraps();
    }
  };
  std::thread first(writer, "user-1");
  std::thread second(writer, "user-2");
  first.join();
  second.join();

  EXPECT_TRUE(coreDataLines().empty()) << coreDataLines().front();
  for (const char* user : {"user-1", "user-2"}) {
    const auto scraps = storeFor(user)->loadScraps();
    ASSERT_EQ(scraps.size(), static_cast<std::size_t>(kRowsEach)) << user;
    for (const auto& scrap : scraps) EXPECT_EQ(scrap.syncStatus, "Synced");
  }
}

}  // namespace
}  // namespace tessary::store
