// An idle process keeps no page cache of the store: the memory releaser empties the caches of the
// connections kept for later store objects before it has the freed memory handed back.
#include "store/store_memory_releaser.h"

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <vector>

#include "tests/store/store_fixture.h"

namespace tessary::store {
namespace {

// Stands for the allocator's release: notes how much memory SQLite held when it was asked.
class RecordingReleaser final : public MemoryReleaser {
 public:
  void releaseFreeMemory() noexcept override { sqliteBytesAtCall.push_back(::sqlite3_memory_used()); }
  std::vector<sqlite3_int64> sqliteBytesAtCall;
};

int cachedBytes(ManagedObjectContext& context) {
  int current = 0;
  int highWater = 0;
  ::sqlite3_db_status(context.database().getHandle(), SQLITE_DBSTATUS_CACHE_USED, &current, &highWater, 0);
  return current;
}

class StoreMemoryReleaserTest : public test::StoreTest {
 protected:
  void SetUp() override {
    test::StoreTest::SetUp();
    // 3 000 scraps with paths of about 120 bytes: a file of about 150 pages.
    SQLite::Database database((folder_ / kStoreFileName).string(), SQLite::OPEN_READWRITE);
    database.exec(R"sql(
      WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000)
      INSERT INTO CDAsset (apiUserId, apiCurrentVersion, apiAssetId, apiFilePath, syncStatus)
        SELECT 'u', 1, 'asset-' || i, printf('%s take %05d.wav', hex(zeroblob(50)), i), 'Synced' FROM n;
    )sql");
    // A container anew keeps no connection of the writes above.
    container_ = std::make_unique<PersistentContainer>(folder_);
  }
};

TEST_F(StoreMemoryReleaserTest, KeptConnectionsGiveBackTheirPageCachesBeforeFreedMemoryIsHandedBack) {
  // A connection in use while the releaser runs: its owner may be reading through it.
  auto inUse = container_->newBackgroundContext();
  inUse->database().execAndGet("SELECT sum(length(apiFilePath)) FROM CDAsset");
  // Two store objects at once, as a pass has, read every row and end: their connections are kept.
  {
    auto one = storeFor("u");
    auto two = storeFor("u");
    ASSERT_EQ(one->loadScraps().size(), 3000u);
    ASSERT_EQ(two->loadScraps().size(), 3000u);
  }
  {
    auto one = container_->newBackgroundContext();
    auto two = container_->newBackgroundContext();
    ASSERT_GT(cachedBytes(*one), 400'000) << "a kept connection holds the pages it read";
    ASSERT_GT(cachedBytes(*two), 400'000);
  }
  const sqlite3_int64 before = ::sqlite3_memory_used();

  RecordingReleaser next;
  StoreMemoryReleaser releaser(*container_, next);
  releaser.releaseFreeMemory();

  ASSERT_EQ(next.sqliteBytesAtCall.size(), 1u);
  EXPECT_LT(next.sqliteBytesAtCall[0], before - 800'000) << "both caches were gone when freed memory was handed back";
  {
    auto one = container_->newBackgroundContext();
    auto two = container_->newBackgroundContext();
    EXPECT_LT(cachedBytes(*one), 100'000);
    EXPECT_LT(cachedBytes(*two), 100'000);
  }
  EXPECT_GT(cachedBytes(*inUse), 400'000) << "a connection in use is left alone";
  inUse.reset();
  // The kept connections still serve later store objects.
  EXPECT_EQ(storeFor("u")->loadScraps().size(), 3000u);
}

}  // namespace
}  // namespace tessary::store
