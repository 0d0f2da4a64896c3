// After a merge every key of the merged slice points at it again, also one that another slice took
// over since; the key the slice was just found by is the one the matcher need not look at again.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "sync/detection/asset_state_slice.h"
#include "sync/detection/slice_matcher.h"
#include "sync/text_slot_index.h"
#include "sync/sync_date.h"
#include "tests/sync/detection_fixture.h"

namespace tessary {
namespace {

// The keys lie in one block that moves as it grows: every key, added before or after the block
// and the table grew, still leads to its slot, and only to it; an entry stays its key's.
TEST(TextSlotIndexTest, EveryKeyLeadsToItsSlotAcrossTheBlocksGrowth) {
  TextSlotIndex index;
  const std::vector<std::string> prefixes = {"", "a", "ab", "a/b", "Album/takes/take 1.wav", "p1:a.txt"};
  std::vector<TextSlotIndex::Entry> entries;
  for (std::size_t at = 0; at < prefixes.size(); ++at) {
    entries.push_back(index.add(prefixes[at], static_cast<TextSlotIndex::Slot>(at)));
  }
  for (std::uint32_t n = 0; n < 5000; ++n) index.add("project-" + std::to_string(n) + "/file.wav", 100 + n);
  ASSERT_EQ(index.size(), prefixes.size() + 5000);

  for (std::size_t at = 0; at < prefixes.size(); ++at) {
    SCOPED_TRACE(prefixes[at]);
    ASSERT_EQ(index.find(prefixes[at]), entries[at]);
    EXPECT_EQ(index.key(entries[at]), prefixes[at]);
    EXPECT_EQ(index.slot(entries[at]), at);
    EXPECT_EQ(index.at(prefixes[at]), at);
  }
  for (std::uint32_t n = 0; n < 5000; n += 499) EXPECT_EQ(index.at("project-" + std::to_string(n) + "/file.wav"), 100 + n);
  for (const char* absent : {"b", "a/", "Album/takes/take 1.wa", "project-5000/file.wav"}) {
    EXPECT_EQ(index.find(absent), std::nullopt) << absent;
    EXPECT_THROW((void)index.at(absent), std::out_of_range) << absent;
  }

  // A slot re-pointed through its entry stays so; the index keeps working after it moved.
  index.setSlot(*index.find("ab"), 7);
  TextSlotIndex moved = std::move(index);
  EXPECT_EQ(moved.at("ab"), 7u);
  EXPECT_EQ(moved.slot(entries[2]), 7u);
  EXPECT_EQ(moved.at("a"), 1u) << "the neighbouring entries keep theirs";
  EXPECT_EQ(moved.at("a/b"), 3u);
  const auto after = moved.add("after the move", 8);
  EXPECT_EQ(moved.at("after the move"), 8u);
  EXPECT_EQ(moved.key(after), "after the move");
  EXPECT_EQ(moved.at("Album/takes/take 1.wav"), 4u);
}

class SliceMatcherIndexTest : public test::DetectionFixture {
 protected:
  store::CDAssetReadOnly assetRow(std::string systemFileId, std::string path, std::string assetId) {
    store::CDAssetReadOnly row;
    row.managedObjectId = {"CDAsset", ++rowIds_};
    row.apiAssetId = std::move(assetId);
    row.apiCurrentVersion = 1;
    row.apiFilePath = std::move(path);
    row.apiOriginalHash = "hash";
    row.lastSyncDate = formatSyncDate(test::wallTime(2000));
    row.systemFileId = std::move(systemFileId);
    return row;
  }
  std::shared_ptr<AssetStateSlice> match(std::optional<DiskItem> disk, std::optional<store::CDAssetReadOnly> row,
                                         std::optional<Api::Assets::Models::Asset> api) {
    return matcher.match(std::make_shared<AssetStateSlice>(context, disk, row, api, nullptr));
  }

  const SliceContext context = sliceContext();
  SliceMatcher<AssetStateSlice> matcher;

 private:
  std::int64_t rowIds_ = 0;
};

TEST_F(SliceMatcherIndexTest, AMergedSliceTakesBackTheKeysAnotherSliceTookOver) {
  const auto first = match(std::nullopt, assetRow("11", "a.txt", "a1"), std::nullopt);
  const auto second = match(std::nullopt, assetRow("11", "b.txt", "a2"), std::nullopt);
  ASSERT_EQ(matcher.systemIdIndex().at("11"), second);

  // Found by its server id; its file number points at it again.
  EXPECT_EQ(match(std::nullopt, std::nullopt, test::serverAsset("a1", "a.txt")), first);
  EXPECT_EQ(matcher.systemIdIndex().at("11"), first);
  EXPECT_EQ(matcher.apiIdIndex().at("a1"), first);
  EXPECT_EQ(matcher.apiIdIndex().at("a2"), second);

  // So a file with that number joins the first row, and the paths of both rows still lead to them.
  EXPECT_EQ(match(diskFile("c.txt", "11"), std::nullopt, std::nullopt), first);
  EXPECT_EQ(matcher.rootRelativePathIndex().at("a.txt"), first);
  EXPECT_EQ(matcher.rootRelativePathIndex().at("c.txt"), first);
  EXPECT_EQ(matcher.rootRelativePathIndex().at("b.txt"), second);
  EXPECT_EQ(matcher.slices().size(), 2u);
}

// The same for a path and a server id: a merge points them back at the slice that registered them
// first, though it still knows where it registered them.
TEST_F(SliceMatcherIndexTest, AMergedSliceTakesBackThePathAndServerIdAnotherSliceTookOver) {
  const auto first = match(std::nullopt, assetRow("11", "a.txt", "a1"), std::nullopt);
  // A second row at the same path with the same server id, found by both and refused by the first.
  const auto second = match(std::nullopt, assetRow("12", "a.txt", "a1"), std::nullopt);
  ASSERT_NE(second, first);
  ASSERT_EQ(matcher.rootRelativePathIndex().at("a.txt"), second);
  ASSERT_EQ(matcher.apiIdIndex().at("a1"), second);

  // Found by its file number, the first row takes its file; its path and server id lead to it again.
  EXPECT_EQ(match(diskFile("a.txt", "11"), std::nullopt, std::nullopt), first);
  EXPECT_EQ(matcher.rootRelativePathIndex().at("a.txt"), first);
  EXPECT_EQ(matcher.apiIdIndex().at("a1"), first);
  EXPECT_EQ(matcher.systemIdIndex().at("12"), second);
  EXPECT_EQ(matcher.slices().size(), 2u);
}

TEST_F(SliceMatcherIndexTest, ASliceFoundByAKeyItNoLongerHasKeepsThatKeyAndGetsItsNewOnes) {
  const auto slice = match(std::nullopt, assetRow("11", "a.txt", "a1"), std::nullopt);
  // The file kept its number under another name: found by the number, the new path is added.
  EXPECT_EQ(match(diskFile("renamed.txt", "11"), std::nullopt, std::nullopt), slice);
  EXPECT_EQ(matcher.rootRelativePathIndex().at("renamed.txt"), slice);
  EXPECT_EQ(matcher.rootRelativePathIndex().at("a.txt"), slice);
  // A new file at the old path joins no one: the slice already holds a file.
  const auto other = match(diskFile("a.txt", "12"), std::nullopt, std::nullopt);
  EXPECT_NE(other, slice);
  EXPECT_EQ(matcher.rootRelativePathIndex().at("a.txt"), other) << "the index keeps the last registered";
  EXPECT_EQ(matcher.systemIdIndex().at("12"), other);
}

// The indexes lead to slices by their place in the matcher's list: a slice of another matcher has a
// place there that leads to some other slice, so it is refused and changes nothing.
TEST_F(SliceMatcherIndexTest, ASliceIsRegisteredOnlyWithTheMatcherThatHoldsIt) {
  const auto own = match(std::nullopt, assetRow("11", "a.txt", "a1"), std::nullopt);
  SliceMatcher<AssetStateSlice> other;
  const auto foreign =
      other.match(std::make_shared<AssetStateSlice>(context, std::nullopt, assetRow("12", "b.txt", "a2"),
                                                    std::nullopt, nullptr));

  EXPECT_THROW(matcher.register_(foreign), std::logic_error);
  EXPECT_THROW(matcher.register_(std::make_shared<AssetStateSlice>(context, diskFile("c.txt", "13"), std::nullopt,
                                                                   std::nullopt, nullptr)),
               std::logic_error);
  EXPECT_THROW((void)matcher.systemIdIndex().at("12"), std::out_of_range);
  EXPECT_EQ(matcher.systemIdIndex().at("11"), own);
  EXPECT_EQ(matcher.slices().size(), 1u);

  // A slice added on its own (a held item) is one of the matcher's: its keys lead to it, and a later
  // record with its key is offered to it.
  const auto held = std::make_shared<AssetStateSlice>(context, diskFile("d.txt", "14"), std::nullopt,
                                                      std::nullopt, nullptr);
  matcher.add(held);
  matcher.register_(held);
  EXPECT_EQ(matcher.systemIdIndex().at("14"), held);
  EXPECT_EQ(matcher.rootRelativePathIndex().at("d.txt"), held);
  EXPECT_EQ(match(std::nullopt, assetRow("14", "d.txt", "a4"), std::nullopt), held);
  EXPECT_EQ(matcher.slices().size(), 2u);
}

}  // namespace
}  // namespace tessary
